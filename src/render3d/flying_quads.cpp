// SPDX-License-Identifier: MIT
#include "render3d/flying_quads.h"

#include <algorithm>
#include <iterator>

#include "render3d/fixed.h"
#include "render3d/point.h"
#include "render3d/triangle.h"
#include "render3d/trig.h"
#include "runtime/buffers.h"
#include "host/machine/state_registry.h"

namespace ag {

const int32_t quad_corner_x[4] = {-100, 100, 100, -100};
const int32_t quad_corner_y[4] = {-60, -60, 100, 100};
const uint8_t flying_quad_u[4] = {0, 127, 127, 0};
const uint8_t flying_quad_v[4] = {0, 0, 127, 127};
const uint8_t picture_quad_u[4] = {0, 159, 159, 0};
const uint8_t picture_quad_v[4] = {0, 0, 99, 99};

// These start on the flare tables. draw_picture_quad points them at the picture tables and
// draw_flying_quad points them back, so draw_quad_corners always uses whichever texture corners
// the last of those two routines chose.
const uint8_t* quad_u_source = flying_quad_u;
const uint8_t* quad_v_source = flying_quad_v;
uint32_t quad_count = 0;
int32_t quad_y_shift = 0;
int32_t quad_depth_bias = 0;
uint8_t quad_phase = 0;
int32_t quad_screen_x[quad_capacity];
int32_t quad_screen_y[quad_capacity];
int32_t quad_corner_column[4];
int32_t quad_corner_row[4];

namespace {

// The second triangle of a quad: vertex 1 becomes corner 3, so the quad is
// drawn as (0, 1, 2) and (0, 3, 2) over the shared diagonal 0-2.
void draw_second_half() {
    triangle_params.tri_x[1] = quad_corner_column[3];
    triangle_params.tri_y[1] = quad_corner_row[3];
    triangle_params.tri_u[1] = quad_u_source[3];
    triangle_params.tri_v[1] = quad_v_source[3];
    draw_triangle();
}

// Both loops of draw_flying_quads run at least once.
uint32_t quads_to_draw() { return std::clamp<uint32_t>(quad_count, 1, quad_capacity); }

}  // namespace

void draw_quad_corners() {
    PointRegisters& r = point_registers;
    // Corners are turned by rotate_z alone, so the rectangle stays in a plane facing the eye. Its
    // size and place come from the depth_offset and screen offsets the caller left in
    // point_registers.
    for (int i = 0; i < 4; ++i) {
        r.point_x = quad_corner_x[i];
        r.point_y = quad_corner_y[i];
        r.point_z = 0;
        rotate_z();
        project_point();
        quad_corner_column[i] = r.projected_x;
        quad_corner_row[i] = fixed::add(r.projected_y, quad_y_shift);
    }
    // Only corners 0, 1 and 2 are loaded here. draw_second_half overwrites slot 1 only, so it must
    // run straight after this call, while slots 0 and 2 still hold corners 0 and 2.
    for (int i = 0; i < 3; ++i) {
        triangle_params.tri_x[i] = quad_corner_column[i];
        triangle_params.tri_y[i] = quad_corner_row[i];
        triangle_params.tri_u[i] = quad_u_source[i];
        triangle_params.tri_v[i] = quad_v_source[i];
    }
    triangle_mode = 1;
    draw_triangle();
}

void draw_flying_quad() {
    triangle_mode = 1;
    quad_u_source = flying_quad_u;
    quad_v_source = flying_quad_v;
    texture_base = picture_2;
    draw_quad_corners();
    draw_second_half();
}

void draw_flying_quads() {
    PointRegisters& r = point_registers;
    const uint8_t* const S = byte_sine_table;  // absolute sines, indexed by a byte
    const uint32_t n = quads_to_draw();
    // Restarting the phase at 0 makes the centres depend only on angle_z, quad_count and
    // quad_depth_bias. The same angle therefore gives the same picture on every frame.
    quad_phase = 0;
    r.screen_offset_x = 0;
    r.screen_offset_y = 0;
    // Each centre wanders through a box by chained sine look-ups; quad k
    // follows quad 0's path 10k phase steps later.
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t p = quad_phase;
        // The phase p is added twice in the chain, and each step indexes the table at the running
        // byte sum. So a small change of angle_z or p can jump to a far table entry.
        uint8_t a = static_cast<uint8_t>(r.angle_z + p);
        a = static_cast<uint8_t>(a + S[a]);
        const uint8_t e = S[a];
        // A table byte 0..255 becomes a coordinate -128..127. The same holds for Y and Z below.
        r.point_x = e - 128;
        a = static_cast<uint8_t>(e + p);
        a = static_cast<uint8_t>(a + S[a]);
        r.point_y = a - 128;
        a = static_cast<uint8_t>(a + S[a]);
        r.point_z = a - 128;
        a = static_cast<uint8_t>(a + p);
        a = static_cast<uint8_t>(a + S[a]);
        // a - 200 lies in -200..55 before quad_depth_bias is added.
        r.depth_offset = fixed::add(a - 200, quad_depth_bias);
        rotate_z();
        rotate_y();
        rotate_x();
        project_point();
        // These offsets become screen_offset_x and screen_offset_y for every corner of quad k in
        // the second loop.
        quad_screen_x[k] = fixed::sub(r.projected_x, 160);
        quad_screen_y[k] = fixed::sub(r.projected_y, 100);
        // The phase is a byte and wraps at 256. For example, quad 26 gets phase 260 - 256 = 4,
        // close to quad 0's path but not equal to it.
        quad_phase = static_cast<uint8_t>(quad_phase + 10);
    }
    // All quads are drawn with the depth of the last centre, so they share one size.
    for (uint32_t k = 0; k < n; ++k) {
        r.screen_offset_x = quad_screen_x[k];
        r.screen_offset_y = quad_screen_y[k];
        draw_flying_quad();
    }
}

void draw_picture_quad() {
    PointRegisters& r = point_registers;
    // Unlike draw_flying_quad, this keeps the caller's texture_base and screen offsets and does
    // not set triangle_mode itself; draw_quad_corners sets it to 1.
    quad_u_source = picture_quad_u;
    quad_v_source = picture_quad_v;
    // Divisor 68..132: the picture always overfills the screen's width.
    r.depth_offset = -500 + (sine_table[r.angle_x & 255] >> 6);
    draw_quad_corners();
    draw_second_half();
}

void reset_flying_quads() {
    // These are the same values as the definitions above, so a reset matches a fresh start.
    quad_u_source = flying_quad_u;
    quad_v_source = flying_quad_v;
    quad_count = 0;
    quad_y_shift = 0;
    quad_depth_bias = 0;
    quad_phase = 0;
    std::fill(std::begin(quad_screen_x), std::end(quad_screen_x), 0);
    std::fill(std::begin(quad_screen_y), std::end(quad_screen_y), 0);
    std::fill(std::begin(quad_corner_column), std::end(quad_corner_column), 0);
    std::fill(std::begin(quad_corner_row), std::end(quad_corner_row), 0);
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

// MemoryRange takes a non-const byte pointer, so the constant tables have to be passed through
// this cast.
uint8_t* bytes_of(const uint8_t* p) { return const_cast<uint8_t*>(p); }

const host::StateRegistration flying_quads_state{StateEntry{
    .order = 270,
    .name = "flying_quads",
    .reset = reset_flying_quads,
    .transfer =
        [](StateIo& io) {
            // The two source pointers are saved with a length of 4 bytes. The four tables listed
            // under targets are the only places this file points them at.
            io.ptr(quad_u_source, 4);
            io.ptr(quad_v_source, 4);
            // A loaded quad_count above quad_capacity is rejected, so the arrays sized by
            // quad_capacity are never overrun by a restored count.
            io.checked(quad_count, [](uint32_t v) { return v <= quad_capacity; }, "quad count");
            io.pod(quad_y_shift);
            io.pod(quad_depth_bias);
            io.pod(quad_phase);
            io.pod(quad_screen_x);
            io.pod(quad_screen_y);
            io.pod(quad_corner_column);
            io.pod(quad_corner_row);
        },
    .targets =
        [](std::vector<MemoryRange>& out) {
            out.push_back(MemoryRange{bytes_of(flying_quad_u), sizeof flying_quad_u});
            out.push_back(MemoryRange{bytes_of(flying_quad_v), sizeof flying_quad_v});
            out.push_back(MemoryRange{bytes_of(picture_quad_u), sizeof picture_quad_u});
            out.push_back(MemoryRange{bytes_of(picture_quad_v), sizeof picture_quad_v});
        },
}};

}  // namespace

}  // namespace ag
