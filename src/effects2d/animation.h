// SPDX-License-Identifier: MIT
// The small delta-coded face animation and the fourfold enlarger that blows
// a 50x38 picture up to the upper three quarters of work_screen.
#pragma once
#include <cstdint>

namespace ag {

constexpr int anim_width = 50;
constexpr int anim_height = 38;
constexpr int anim_frame_bytes = anim_width * anim_height;  // 1900
constexpr int anim_records = 19;

// Blends between two 6-bit values: the entry for start b and end a lies at
// b*256 + a*4; its byte k is b + floor((a - b)*(k + 1)/4).
extern uint8_t interp_table[64 * 64 * 4];
// Frame number 0..17 that apply_animation_frame applies next; advanced and
// wrapped by the greetings scenes.
extern uint32_t animation_frame;
// The 19 records of 1900 bytes: a whole frame, then per-pixel deltas.
// Points at the animation of the asset block; tests may point it at a fixture.
extern const uint8_t* animation_data;

// The two working grids of the enlarger; only their fixed cells change.
constexpr int upscale_grid_width = 80;
constexpr int upscale_grid_rows = 44;
constexpr int upscale_wide_rows = 39;
extern uint8_t upscale_grid[upscale_grid_width * upscale_grid_rows];
extern uint8_t upscale_wide[320 * upscale_wide_rows];

// Start-up: fills interp_table.
void build_interp_table();
// Frame 0 copies record 0 into text_buffer; frame n subtracts record n from
// the frame held there. A frame number beyond the stored records does nothing.
void apply_animation_frame();
// Enlarges the 50x38 picture at `source` (values 0..7) four times with linear
// blends into work_screen, replacing rows 0..151 and clearing what follows.
void draw_upscaled_image(const uint8_t* source);

// The interp_table entry byte k for start b and end a.
inline uint8_t interp(uint8_t b, uint8_t a, int k) { return interp_table[(b & 63) * 256 + (a & 63) * 4 + k]; }

// animation_frame 0, the grids cleared, animation_data to the asset block.
// interp_table is left as built (it depends on nothing).
void reset_animation();

}  // namespace ag
