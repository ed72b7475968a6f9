// SPDX-License-Identifier: MIT
// The texture-mapping triangle filler: one screen-space triangle into
// work_screen with an affinely mapped 256x256 texture, stored or added.
#pragma once
#include <cstdint>

namespace ag {

// Filled by the caller before each draw_triangle; only read by it.
struct TriangleParams {
    int32_t tri_x[3];  // screen columns of vertices 0, 1, 2
    int32_t tri_y[3];  // screen rows
    uint8_t tri_u[3];  // texture columns
    uint8_t tri_v[3];  // texture rows
};

extern TriangleParams triangle_params;
// 0 stores the texel; any other value adds it to the pixel, clamping at 255.
extern uint8_t triangle_mode;
// The texture: a 256x256 byte window, texel (u, v) at offset v * 256 + u.
extern const uint8_t* texture_base;

// Fills rows from the top vertex's row down to, not including, the bottom
// vertex's row (one row when all three share it), columns from the left edge
// up to, not including, the right edge. Rows 0..199 and columns 0..319 are
// drawn, row 199 only by a triangle whose top vertex lies on it.
// Preconditions: rows strictly within +-2000000, column differences below
// 32768 in magnitude, texture_base pointing at 65536 readable bytes.
void draw_triangle();

// Zero parameters, store mode, texture_base at a zeroed 64 KB stand-in.
void reset_triangle();

}  // namespace ag
