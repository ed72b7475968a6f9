// SPDX-License-Identifier: MIT
// The off-screen frame every picture is composed in, its row table, the copy
// to the display and the whole-frame compositing helpers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ag {

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int screen_size = screen_width * screen_height;
constexpr int small_width = 160;
constexpr int small_height = 100;
constexpr int small_size = small_width * small_height;
// Bytes in front of the frame that spills from linear addressing may hit.
constexpr int work_screen_guard_before = 64;
// Bytes behind the frame, never shown.
constexpr int work_screen_guard_after = 64000;

// 320x200 bytes, 320 per row, with the guard areas around it.
extern uint8_t* const work_screen;
// Entry y = address of row y of work_screen.
extern uint8_t* row_table[screen_height];
// The 160x100 layer that the rotozoomer paints (rows of 160 bytes).
extern uint8_t* small_screen;
// The display's frame buffer (mode 0x13).
extern uint8_t* vga_window;

extern const uint8_t decay_table[256];

// target = min(255, target + value)
inline void add_saturate(uint8_t& target, unsigned value) {
    unsigned sum = target + value;
    target = static_cast<uint8_t>(sum > 255 ? 255 : sum);
}

void present_frame();
void clear_screen();
void decay_screen();
void halve_small_screen();
void add_small_screen();
// Adds the group picture, doubled in size and value, at a shake offset from
// noise_table[angle_x], then blanks the seam band at the left/right edges.
void add_shaking_picture();
// The same with any 160x100 picture (values well below 128).
void add_shaking_picture_from(const uint8_t* picture);

// Zeroes the frame and its guards, fills row_table, points small_screen at its
// own zeroed fallback buffer (start-up re-points it into its block) and
// vga_window at the display.
void reset_screen();
// The whole storage of work_screen including both guard areas.
uint8_t* work_screen_storage();
constexpr std::size_t work_screen_storage_size =
    work_screen_guard_before + screen_size + work_screen_guard_after;

}  // namespace ag
