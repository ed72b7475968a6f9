// SPDX-License-Identifier: MIT
#include "render3d/star_cloud.h"

#include <cstring>

#include "effects2d/noise_table.h"
#include "host/dos/dos.h"
#include "render3d/fixed.h"
#include "render3d/point.h"
#include "render3d/trig.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"
#include "host/machine/state_registry.h"

namespace ag {

namespace {
// Three zeroed static arrays of star_cloud_points entries each. The coordinate pointers refer to
// them until init_star_cloud points them into the taken block, and reset_star_cloud zeroes them
// and points back at them.
int32_t stand_in[3][star_cloud_points];
}  // namespace

int32_t* star_cloud_x = stand_in[0];
int32_t* star_cloud_y = stand_in[1];
int32_t* star_cloud_z = stand_in[2];
// Carried across all three fill_walk calls and saved with the state, so each axis's walk keeps
// mixing from where the previous one left it.
uint8_t star_cloud_accumulator = 0;

// The dot's weights, 150 in the middle, 70 beside it and 10 in the corners, each added to a pixel
// with add_saturate.
const uint8_t star_dot[3][3] = {
    {10, 70, 10},
    {70, 150, 70},
    {10, 70, 10},
};

namespace {

enum class Axis { x, y, z };

inline uint8_t N(uint8_t i) { return noise_table[i]; }
inline uint8_t S(uint8_t i) { return byte_sine_table[i]; }        // |sin|
inline uint8_t C(uint8_t i) { return byte_sine_table[256 + i]; }  // |cos|
inline uint8_t R() { return host::read_timer_counter_byte(); }
// Reads the byte as -128..127, so 200 gives -56.
inline int32_t signed_byte(uint8_t a) { return static_cast<int8_t>(a); }

// One random walk. The timer bytes are spread through the noise and sine
// tables so that slowly changing counts still give varied steps.
void fill_walk(int32_t* out, Axis axis) {
    // Only the starting value is scaled. For example, a = 200 starts X at -112, Y at -224 and Z at
    // -56.
    const int32_t scale = axis == Axis::x ? 2 : axis == Axis::y ? 4 : 1;
    const int shift = axis == Axis::z ? 1 : 2;  // steps -64..63 for Z, -32..31 else

    uint8_t t = R();
    uint8_t a = static_cast<uint8_t>(t + N(t));
    a = static_cast<uint8_t>(a + S(a));
    int32_t value = signed_byte(a) * scale;

    // Each point stores the value before the step is added, so out[0] is the scaled starting value
    // and the last step computed is never stored.
    for (int i = 0; i < star_cloud_points; ++i) {
        out[i] = value;
        t = R();
        switch (axis) {
        case Axis::x:
            a = N(t);
            a = static_cast<uint8_t>(a + N(a));
            a = static_cast<uint8_t>(2 * a);
            a = static_cast<uint8_t>(a + S(a));
            break;
        case Axis::y:
            a = N(t);
            a = static_cast<uint8_t>(a ^ C(a));
            a = static_cast<uint8_t>(a + N(a));
            a = static_cast<uint8_t>(a ^ S(a));
            a = static_cast<uint8_t>(a + C(a));
            break;
        case Axis::z:
            a = N(t);
            a = static_cast<uint8_t>(a + N(a));
            a = static_cast<uint8_t>(a + C(a));
            break;
        }
        t = R();
        // The accumulator takes a fresh timer byte plus its |sin| byte, so even equal table chains
        // give different steps.
        star_cloud_accumulator = static_cast<uint8_t>(star_cloud_accumulator + t + S(t));
        a = static_cast<uint8_t>(a + star_cloud_accumulator);
        value += signed_byte(a) >> shift;
    }
}

}  // namespace

void init_star_cloud() {
    // take_block ends the program when the block cannot be had, so block is never null here. The
    // three arrays lie back to back in it.
    auto* block = reinterpret_cast<int32_t*>(take_block(star_cloud_block_size));
    star_cloud_x = block;
    star_cloud_y = block + star_cloud_points;
    star_cloud_z = block + 2 * star_cloud_points;
    // The order matters: the accumulator and the timer reads carry from X to Y to Z.
    fill_walk(star_cloud_x, Axis::x);
    fill_walk(star_cloud_y, Axis::y);
    fill_walk(star_cloud_z, Axis::z);
}

void draw_star_cloud() {
    PointRegisters& r = point_registers;
    for (int i = 0; i < star_cloud_points; ++i) {
        // The +500 puts the cloud's middle off the centre of rotation, so the
        // whole string swings round the screen.
        r.point_x = fixed::add(star_cloud_x[i], 500);
        r.point_y = fixed::add(star_cloud_y[i], 500);
        r.point_z = fixed::add(star_cloud_z[i], 500);
        // Rotation runs about X, then Z, then Y, using the angles already in point_registers.
        // Turns about different axes do not commute, so another order gives another picture.
        rotate_x();
        rotate_z();
        rotate_y();
        project_point();
        const int32_t x = r.projected_x, y = r.projected_y;
        // The dot covers x..x+2 and y..y+2, so a top-left corner of at most 316, 196 keeps all
        // nine pixels inside the screen.
        if (y < 0 || y >= screen_height - 3 || x < 0 || x >= screen_width - 3) continue;
        for (int dy = 0; dy < 3; ++dy) {
            uint8_t* p = row_table[y + dy] + x;
            for (int dx = 0; dx < 3; ++dx) add_saturate(p[dx], star_dot[dy][dx]);
        }
    }
}

void reset_star_cloud() {
    // Zeroing comes before the pointers are reattached, so after a reset all three arrays read
    // zeros.
    std::memset(stand_in, 0, sizeof stand_in);
    star_cloud_x = stand_in[0];
    star_cloud_y = stand_in[1];
    star_cloud_z = stand_in[2];
    star_cloud_accumulator = 0;
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

// transfer goes through the current pointers and so saves whichever arrays are in use. memory
// lists only the static arrays.
const host::StateRegistration star_cloud_state{StateEntry{
    .order = 320,
    .name = "star_cloud",
    .reset = reset_star_cloud,
    .transfer =
        [](StateIo& io) {
            // Each axis is 2000 * 4 = 8000 bytes.
            io.ptr(star_cloud_x, sizeof(int32_t) * star_cloud_points);
            io.ptr(star_cloud_y, sizeof(int32_t) * star_cloud_points);
            io.ptr(star_cloud_z, sizeof(int32_t) * star_cloud_points);
            io.pod(star_cloud_accumulator);
        },
    .memory =
        [](std::vector<MemoryRange>& out) {
            out.push_back(MemoryRange{reinterpret_cast<uint8_t*>(stand_in), sizeof stand_in});
        },
}};

}  // namespace

}  // namespace ag
