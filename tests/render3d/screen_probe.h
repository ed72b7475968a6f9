// SPDX-License-Identifier: MIT
// Reading work_screen back in the 3D tests.
#pragma once
#include <cstdint>

#include "runtime/screen.h"

namespace ag::test {

inline uint8_t pixel(int x, int y) { return work_screen[y * screen_width + x]; }

// Pixels that are not black.
inline int lit_count() {
    int n = 0;
    for (int i = 0; i < screen_size; ++i) n += work_screen[i] != 0;
    return n;
}

}  // namespace ag::test
