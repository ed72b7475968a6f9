// SPDX-License-Identifier: MIT
#include "render3d/point.h"

#include "render3d/fixed.h"
#include "render3d/trig.h"
#include "host/machine/state_registry.h"

namespace ag {

PointRegisters point_registers{};
int32_t texcoord_depth = 0;
uint8_t texcoord_base_u = 0;
uint8_t texcoord_base_v = 0;

namespace {

// The angles are kept in 0..255 by every writer; the mask only guarantees
// that a stray value can never index outside the table.
inline int32_t sine_of(int32_t angle) { return sine_table[angle & 255]; }
inline int32_t cosine_of(int32_t angle) { return sine_table[256 + (angle & 255)]; }

// One arithmetic shift of the 32-bit sum (or difference) of both products.
inline int32_t shifted_sum(int32_t p1, int32_t p2) { return fixed::add(p1, p2) >> 11; }
inline int32_t shifted_difference(int32_t p1, int32_t p2) { return fixed::sub(p1, p2) >> 11; }

// trunc(v * 256 / d) with the 32-bit product.
inline int32_t perspective(int32_t v, int32_t d) { return fixed::div(fixed::mul(v, 256), d); }

// ((q + 128) mod 256) div 2, moved by the base, modulo 256.
inline int32_t texcoord_byte(int32_t q, uint8_t base) {
    const uint32_t centred = (static_cast<uint32_t>(q) + 128u) & 255u;
    return static_cast<int32_t>(((centred >> 1) + base) & 255u);
}

}  // namespace

void rotate_x() {
    PointRegisters& r = point_registers;
    const int32_t s = sine_of(r.angle_x), c = cosine_of(r.angle_x);
    const int32_t y = r.point_y, z = r.point_z;
    r.point_y = shifted_difference(fixed::mul(y, c), fixed::mul(z, s));
    r.point_z = shifted_sum(fixed::mul(y, s), fixed::mul(z, c));
}

void rotate_y() {
    PointRegisters& r = point_registers;
    const int32_t s = sine_of(r.angle_y), c = cosine_of(r.angle_y);
    const int32_t x = r.point_x, z = r.point_z;
    r.point_x = shifted_sum(fixed::mul(x, c), fixed::mul(z, s));
    r.point_z = shifted_difference(fixed::mul(z, c), fixed::mul(x, s));
}

void rotate_z() {
    PointRegisters& r = point_registers;
    const int32_t s = sine_of(r.angle_z), c = cosine_of(r.angle_z);
    const int32_t x = r.point_x, y = r.point_y;
    r.point_x = shifted_difference(fixed::mul(x, c), fixed::mul(y, s));
    r.point_y = shifted_sum(fixed::mul(x, s), fixed::mul(y, c));
}

void project_point() {
    PointRegisters& r = point_registers;
    r.view_depth = fixed::add(r.point_z, r.depth_offset);
    // The eye sits 600 units in front of depth 0. Points behind it are not
    // clipped: a negative divisor mirrors them.
    int32_t d = fixed::add(r.view_depth, 600);
    if (d == 0) d = 1;
    // Non-negative coordinates land one column (row) further: the rounding
    // every user of the projection is built around.
    r.projected_x = fixed::add(fixed::add(perspective(r.point_x, d), r.screen_offset_x),
                               160 + (r.point_x >= 0 ? 1 : 0));
    r.projected_y = fixed::add(fixed::add(perspective(r.point_y, d), r.screen_offset_y),
                               100 + (r.point_y >= 0 ? 1 : 0));
}

void project_texcoord() {
    PointRegisters& r = point_registers;
    int32_t d = fixed::add(r.point_z, texcoord_depth);
    if (d == 0) d = 1;
    r.projected_x = texcoord_byte(perspective(r.point_x, d), texcoord_base_u);
    r.projected_y = texcoord_byte(perspective(r.point_y, d), texcoord_base_v);
}

void reset_point_registers() {
    point_registers = PointRegisters{};
    texcoord_depth = 0;
    texcoord_base_u = 0;
    texcoord_base_v = 0;
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration point_state{StateEntry{
    .order = 230,
    .name = "point",
    .reset = reset_point_registers,
    .transfer =
        [](StateIo& io) {
            io.pod(point_registers);
            io.pod(texcoord_depth);
            io.pod(texcoord_base_u);
            io.pod(texcoord_base_v);
        },
}};

}  // namespace

}  // namespace ag
