// SPDX-License-Identifier: MIT
// sRGB and linear light: the film and the contact sheet mix neighbouring rows
// of the frame in linear light, so a bright line keeps its brightness.
#pragma once
#include <array>
#include <cstdint>

namespace ag::capture {

// The tables behind the two conversions, for loops that use them directly.
struct LightTables {
    LightTables();
    std::array<uint16_t, 256> to_linear{};
    std::array<uint8_t, 65536> to_srgb{};
};
const LightTables& light_tables();

// sRGB byte <-> 16-bit linear light, as the scaler mixes rows.
uint16_t srgb_to_linear16(uint8_t v);
uint8_t linear16_to_srgb(uint16_t v);

}  // namespace ag::capture
