// SPDX-License-Identifier: MIT
#include "effects2d/rotozoom.h"

#include "render3d/point.h"
#include "render3d/trig.h"
#include "runtime/screen.h"
#include "host/machine/state_registry.h"

namespace ag {

int32_t rotozoom_angle = 0;

void reset_rotozoom() { rotozoom_angle = 0; }

namespace {

constexpr int32_t zoom_base = 50;
constexpr int zoom_shift = 5;
constexpr int32_t centre_offset = 30;
constexpr int32_t row_span = 160;
constexpr int32_t column_span = 120;

struct Corner {
    int32_t x, y;
};

Corner turn(int32_t x, int32_t y) {
    point_registers.point_x = x;
    point_registers.point_y = y;
    rotate_z();
    return {point_registers.point_x, point_registers.point_y};
}

// An 8.8 step as its integer byte (bits 8..15 after an arithmetic shift)
// and its fraction byte.
struct Step {
    uint8_t whole, fraction;
    explicit Step(int32_t s) : whole(static_cast<uint8_t>(s >> 8)), fraction(static_cast<uint8_t>(s)) {}
};

// coordinate += step, with the fraction's carry out of the accumulator.
inline void advance(uint8_t& coordinate, uint8_t& accumulator, Step step) {
    const unsigned sum = unsigned(accumulator) + step.fraction;
    accumulator = static_cast<uint8_t>(sum);
    coordinate = static_cast<uint8_t>(coordinate + step.whole + (sum >> 8));
}

}  // namespace

RotozoomView rotozoom_view() {
    // The zoom is read once; the index is kept inside the sine half.
    const int32_t s = ((sine_table[rotozoom_angle & 255] + 2048) >> zoom_shift) + zoom_base;
    const Corner p0 = turn(s, centre_offset - s);
    const Corner p1 = turn(-s, centre_offset - s);
    const Corner p2 = turn(s, centre_offset + s);
    RotozoomView view;
    view.du = ((p0.x - p1.x) * 256) / row_span;
    view.dv = ((p0.y - p1.y) * 256) / row_span;
    view.eu = ((p2.x - p0.x) * 256) / column_span;
    view.ev = ((p2.y - p0.y) * 256) / column_span;
    view.u0 = static_cast<uint8_t>(p1.x + 128);
    view.v0 = static_cast<uint8_t>(p1.y + 128);
    return view;
}

void draw_rotozoom(const uint8_t* texture) {
    const RotozoomView view = rotozoom_view();
    const Step du(view.du), dv(view.dv), eu(view.eu), ev(view.ev);
    uint8_t row_u = view.u0, row_v = view.v0;
    uint8_t row_fu = 0, row_fv = 0;  // carried from row to row
    uint8_t* out = small_screen;
    for (int r = 0; r < small_height; ++r) {
        uint8_t u = row_u, v = row_v;
        uint8_t fu = 0, fv = 0;  // restarted on every row
        for (int c = 0; c < small_width; ++c) {
            add_saturate(*out++, texture[v * 256 + u]);
            advance(u, fu, du);
            advance(v, fv, dv);
        }
        advance(row_u, row_fu, eu);
        advance(row_v, row_fv, ev);
    }
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration rotozoom_state{StateEntry{
    .order = 340,
    .name = "rotozoom",
    .reset = reset_rotozoom,
    .transfer = [](StateIo& io) { io.pod(rotozoom_angle); },
}};

}  // namespace

}  // namespace ag
