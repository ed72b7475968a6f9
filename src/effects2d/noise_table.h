// SPDX-License-Identifier: MIT
// 256 fixed pseudo-random bytes shared by the grain, the star cloud, the
// shaking picture and the exit code.
#pragma once
#include <cstdint>

namespace ag {
extern const uint8_t noise_table[256];
}
