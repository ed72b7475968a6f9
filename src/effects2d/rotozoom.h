// SPDX-License-Identifier: MIT
// The rotozoomer: a turned and zoomed view of a 256x256 texture added into
// small_screen.
#pragma once
#include <cstdint>

namespace ag {

// Zoom angle, an index into sine_table (kept in 0..255 by the scenes).
extern int32_t rotozoom_angle;

// The view of one call: signed 8.8 steps along a row (du, dv) and from row
// to row (eu, ev), and the texel of the first row's start.
struct RotozoomView {
    int32_t du, dv, eu, ev;
    uint8_t u0, v0;
};

// Computes the view from rotozoom_angle and angle_z; turns three corners with
// rotate_z, leaving the last one in point_x and point_y.
RotozoomView rotozoom_view();

// Adds the texture, seen through the view of rotozoom_angle and angle_z, into
// all 160x100 pixels of small_screen with saturation.
void draw_rotozoom(const uint8_t* texture);

void reset_rotozoom();

}  // namespace ag
