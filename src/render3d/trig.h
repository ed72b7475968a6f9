// SPDX-License-Identifier: MIT
// Fixed-point sines and cosines shared by every 3D effect and several 2D ones.
#pragma once
#include <cstdint>

namespace ag {

// 256 sines of amplitude 2048 (one full turn in 256 steps), then 256 cosines.
extern const int32_t sine_table[512];
// The second half of sine_table: cosine_table[a] == sine_table[256 + a].
extern const int32_t* const cosine_table;
// 127 * |sin| for 256 angles, then 127 * |cos|, rounded to the nearest integer.
extern const uint8_t byte_sine_table[512];

}  // namespace ag
