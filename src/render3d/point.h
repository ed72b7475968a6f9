// SPDX-License-Identifier: MIT
// The shared point record through which every 3D point is rotated and
// projected, and its five routines.
#pragma once
#include <cstdint>

namespace ag {

struct PointRegisters {
    int32_t projected_x;
    int32_t projected_y;
    int32_t view_depth;
    int32_t point_x;
    int32_t point_y;
    int32_t point_z;
    int32_t screen_offset_x;
    int32_t screen_offset_y;
    int32_t depth_offset;
    int32_t angle_x;  // 0..255
    int32_t angle_y;
    int32_t angle_z;
};

extern PointRegisters point_registers;

void rotate_x();
void rotate_y();
void rotate_z();
void project_point();
void project_texcoord();

extern int32_t texcoord_depth;
extern uint8_t texcoord_base_u;
extern uint8_t texcoord_base_v;

void reset_point_registers();

}  // namespace ag
