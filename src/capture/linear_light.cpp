// SPDX-License-Identifier: MIT
#include "capture/linear_light.h"

#include <array>
#include <cmath>

namespace ag::capture {

LightTables::LightTables() {
    auto decode = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    for (int i = 0; i < 256; ++i) {
        to_linear[static_cast<std::size_t>(i)] =
            static_cast<uint16_t>(std::lround(decode(i / 255.0) * 65535.0));
    }
    // Each linear value goes to the sRGB byte whose linear value is
    // nearest, so a byte survives the round trip unchanged.
    int s = 0;
    for (int v = 0; v < 65536; ++v) {
        while (s < 255 && std::abs(to_linear[static_cast<std::size_t>(s) + 1] - v) <=
                              std::abs(to_linear[static_cast<std::size_t>(s)] - v)) {
            ++s;
        }
        to_srgb[static_cast<std::size_t>(v)] = static_cast<uint8_t>(s);
    }
}

const LightTables& light_tables() {
    static const LightTables tables;
    return tables;
}

uint16_t srgb_to_linear16(uint8_t v) { return light_tables().to_linear[v]; }
uint8_t linear16_to_srgb(uint16_t v) { return light_tables().to_srgb[v]; }

}  // namespace ag::capture
