// SPDX-License-Identifier: MIT
// RGB to YUV for the film: BT.709, limited range, 4:2:0 (the frame scaler's
// YUV output is made in yuv.cpp).
#pragma once
#include <cstdint>

namespace ag::capture {

// BT.709 limited-range Y, U and V of one sRGB colour (the scaler's formulas).
struct Yuv {
    uint8_t y, u, v;
};
Yuv rgb_to_yuv709(uint8_t r, uint8_t g, uint8_t b);

}  // namespace ag::capture
