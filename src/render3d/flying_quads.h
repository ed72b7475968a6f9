// SPDX-License-Identifier: MIT
// Textured rectangles drawn as two triangles in the adding mode: the flying
// flares that many scenes lay over their effects, and the zooming picture.
#pragma once
#include <cstdint>

namespace ag {

// The rectangle in the plane Z = 0 (200 wide, 160 high, reaching 60 up and
// 100 down from its origin), corner i carrying texture corner i.
extern const int32_t quad_corner_x[4];
extern const int32_t quad_corner_y[4];
extern const uint8_t flying_quad_u[4];   // 0, 127, 127, 0: the 128x128 flare
extern const uint8_t flying_quad_v[4];   // 0, 0, 127, 127
extern const uint8_t picture_quad_u[4];  // 0, 159, 159, 0: a 160x100 picture
extern const uint8_t picture_quad_v[4];  // 0, 0, 99, 99

// Texture corners used by draw_quad_corners.
extern const uint8_t* quad_u_source;
extern const uint8_t* quad_v_source;
// Number of flying quads (0 still draws one; at most quad_capacity are drawn).
extern uint32_t quad_count;
// Added to the projected row of every corner.
extern int32_t quad_y_shift;
// Added to each flying quad's depth.
extern int32_t quad_depth_bias;
// Path phase of the quad being placed; restarts at 0 on every call.
extern uint8_t quad_phase;

constexpr uint32_t quad_capacity = 1000;
// Per-quad screen offsets computed by draw_flying_quads.
extern int32_t quad_screen_x[quad_capacity];
extern int32_t quad_screen_y[quad_capacity];
// The four projected corners left by draw_quad_corners.
extern int32_t quad_corner_column[4];
extern int32_t quad_corner_row[4];

// Turns the four corners by angle_z, projects them (rows moved by
// quad_y_shift) and draws the triangle of corners 0, 1, 2 in the adding mode.
void draw_quad_corners();
// One flare quad at the current screen offsets and depth_offset.
void draw_flying_quad();
// quad_count flares along a path driven by angle_z, all of one size.
// Leaves depth_offset, the screen offsets and texture_base as the last quad
// set them.
void draw_flying_quads();
// The picture under texture_base on a rectangle whose distance swings with
// angle_x (always wider than the screen). Sets depth_offset.
void draw_picture_quad();

void reset_flying_quads();

}  // namespace ag
