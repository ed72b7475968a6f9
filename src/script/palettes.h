// SPDX-License-Identifier: MIT
// The three scene palettes: ramps from black at 0 to white at the top, so a
// pixel's byte reads as brightness. 768 bytes each, components 0..63.
#pragma once
#include <array>
#include <cstdint>

namespace ag {

using Palette = std::array<uint8_t, 768>;

extern const Palette rose_palette;
extern const Palette fire_palette;
extern const Palette steel_palette;

}  // namespace ag
