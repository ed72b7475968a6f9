// SPDX-License-Identifier: MIT
// A string of 2000 stars made once at start-up as three random walks, turned,
// projected and added to work_screen as small soft dots.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ag {

constexpr int star_cloud_points = 2000;
// The three coordinate arrays, one block taken at start-up.
constexpr std::size_t star_cloud_block_size = 3 * star_cloud_points * sizeof(int32_t);

// Before init_star_cloud (and after reset_star_cloud) they refer to zeroed
// stand-in arrays.
extern int32_t* star_cloud_x;
extern int32_t* star_cloud_y;
extern int32_t* star_cloud_z;

// The 3x3 dot added for every visible star, rows top to bottom.
extern const uint8_t star_dot[3][3];

// The byte accumulator of the walk, carried from array to array.
extern uint8_t star_cloud_accumulator;

// Takes the arrays' block (the program ends with the out-of-memory message
// when it cannot be had) and fills X, Y and Z from timer-count bytes.
void init_star_cloud();
// Turns every star (X, Z, Y) with the point pipeline's angles, projects it
// with depth_offset and the screen offsets as they stand, and adds a dot for
// each one whose top-left corner lands in columns 0..316, rows 0..196.
void draw_star_cloud();

void reset_star_cloud();

}  // namespace ag
