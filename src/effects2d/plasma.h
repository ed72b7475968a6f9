// SPDX-License-Identifier: MIT
// Plasma textures (four interference-pattern generators filling
// plasma_buffer) and the grain that adds noise to work_screen.
#pragma once
#include <cstdint>

namespace ag {

// Running byte variables shared by the generators, the grain and the grain
// scenes' tick routines; all arithmetic on them wraps modulo 256.
extern uint8_t plasma_phase;
extern uint8_t plasma_count_1;
extern uint8_t plasma_count_2;
// Right shift that scales the grain, 1..8 (8 adds nothing).
extern uint8_t grain_shift;

// Each overwrites all 65536 texels of plasma_buffer from plasma_phase and
// the two counters, leaves the counters as it found them and lowers
// plasma_phase by 2.
void build_plasma_1();  // texels 0..31
void build_plasma_2();  // texels 0..63
void build_plasma_3();  // texels 0..63
void build_plasma_4();  // texels 0..63

// Adds noise scaled by grain_shift to every pixel of work_screen with
// saturation; advances both counters and reads the timer counter byte once
// before the first row and once after each row.
void draw_grain();

// All four variables back to their load values (0; grain_shift 0 until a
// grain scene sets it).
void reset_plasma();

}  // namespace ag
