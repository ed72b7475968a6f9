// SPDX-License-Identifier: MIT
#include "effects2d/tunnel.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "host/machine/console.h"
#include "runtime/buffers.h"
#include "runtime/screen.h"
#include "script/scene_state.h"
#include "host/machine/state_registry.h"

namespace ag {

uint8_t tunnel_u_offset = 0;
uint8_t tunnel_v_offset = 0;

void reset_tunnel() {
    tunnel_u_offset = 0;
    tunnel_v_offset = 0;
}

uint32_t fixed_sqrt(uint32_t n) {
    if (n == 0) return 0;  // the iteration would reach x = 0 and divide by it
    uint32_t x = n / 2 + 128;
    for (int i = 0; i < 32; ++i) {
        const uint32_t next = (n * 128u) / x + x / 2;
        // Stops at the first repeated value; after 32 steps without one it
        // gives the value the last step started from.
        if (next == x || i == 31) return x;
        x = next;
    }
    return x;
}

namespace {

// The rays are computed in double with conversions that round to nearest
// with ties to even. The tables were defined with 64-bit-mantissa
// intermediates; double gives the same bytes (pinned by the tunnel tests
// against hashes of the tables made that way) and is fast everywhere,
// where long double is a slow software type in WebAssembly.

constexpr int ray_count = 1048;
constexpr int samples_per_ray = 1200;
constexpr double angle_step = 0.006;
// One unit in the last place below the double nearest to 0.2.
const double sample_spacing = std::nextafter(0.2, 0.0);
constexpr int origin_x = 160;
constexpr int origin_y = 100;

// Nearest integer, ties to even (the default rounding mode).
inline long nearest(double v) { return std::lrint(v); }

struct RoundToNearest {
    int saved;
    RoundToNearest() : saved(std::fegetround()) { std::fesetround(FE_TONEAREST); }
    ~RoundToNearest() { std::fesetround(saved); }
};

double angle_scale() {
    const double pi = 3.14159265358979323846264338327950288;
    return 255.0 / (2.0 * pi);
}

// Walks every on-screen sample of every ray in order and calls
// visit(entry, ray angle, sx, cy, i) for it.
template <typename Visit>
void walk_rays(Visit&& visit) {
    double a = 0.0;
    for (int ray = 0; ray < ray_count; ++ray) {
        const double sx = std::sin(a) * sample_spacing;
        const double cy = std::cos(a) * sample_spacing;
        for (int i = 0; i < samples_per_ray; ++i) {
            const long x = nearest(sx * i) + origin_x;
            const long y = nearest(cy * i) + origin_y;
            if (x < 0 || x >= screen_width || y < 0 || y >= screen_height) break;
            visit(static_cast<int>(y * screen_width + x), a, sx, cy, i);
        }
        a = a + angle_step;
    }
}

}  // namespace

// Fills the first byte of every tunnel_table entry with the angle of the
// last ray that crosses the pixel.
void build_tunnel_angles() {
    RoundToNearest mode;
    const double scale = angle_scale();
    uint8_t angle_byte = 0;
    double current = -1.0;
    walk_rays([&](int p, double a, double, double, int) {
        if (a != current) {
            current = a;
            angle_byte = static_cast<uint8_t>(nearest(a * scale) & 0xFF);
        }
        tunnel_table[2 * p] = angle_byte;
    });
}

// Fills the second byte of every entry with the depth of the last sample
// that lands on the pixel: distance along the ray scaled by a lobed factor
// of the ray's angle.
void build_tunnel_depths() {
    host::print_dollar_string(" Decrunching animations$");
    RoundToNearest mode;
    // Per-ray factors, the same for every sample of the ray.
    double lobe_y = 0, lobe_x = 0;
    double current = -1.0;
    uint8_t& count = scene.step_fraction;  // samples, modulo 256
    uint8_t dots = 0;
    count = 0;
    walk_rays([&](int p, double a, double sx, double cy, int i) {
        if (a != current) {
            current = a;
            lobe_y = 2.0 * std::sin(3.0 * a) + 2.4;
            lobe_x = 3.0 * std::sin(4.0 * a + 2.0) + 3.5;
        }
        const double ty = lobe_y * i * cy;
        const double tx = lobe_x * i * sx;
        const double depth = 0.242 * std::sqrt(ty * ty + tx * tx);
        tunnel_table[2 * p + 1] = static_cast<uint8_t>(nearest(depth) & 0xFF);
        if (count_depth_sample(count, dots)) host::print_dollar_string(".$");
    });
}

// Roughly 64 * (1.25 * distance)^(1/4) from the pixel (159, 99), by integer
// roots only.
void build_radial_table() {
    uint8_t* out = radial_table;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const uint32_t dx = static_cast<uint32_t>(x - 159 < 0 ? 159 - x : x - 159);
            const uint32_t dy = static_cast<uint32_t>(y - 99 < 0 ? 99 - y : y - 99);
            const uint32_t d2 = dx * dx + dy * dy;
            uint8_t value = 0;
            if (d2 != 0) {
                const uint32_t s = fixed_sqrt(d2);
                const uint32_t t = s / 64 + s / 16;
                if (t != 0) value = static_cast<uint8_t>(fixed_sqrt(fixed_sqrt(t)));
            }
            *out++ = value;
        }
    }
}

namespace {

// One pass over the screen: each pixel looks up its tunnel entry, shifts the
// texture coordinates by the offsets and adds the texel that `value` makes of
// it. The tick routines run on the same thread between frames, so the offsets
// cannot change during a call and are read once.
template <bool with_radial, typename Value>
void draw_tunnel_with(Value value) {
    const uint8_t du = tunnel_u_offset, dv = tunnel_v_offset;
    const uint8_t* entry = tunnel_table;
    const uint8_t* radial = radial_table;
    const uint8_t* texture = plasma_buffer;
    uint8_t* screen = work_screen;
    for (int p = 0; p < screen_size; ++p) {
        const uint8_t u = static_cast<uint8_t>(entry[2 * p] + (with_radial ? radial[p] : 0) + du);
        const uint8_t v = static_cast<uint8_t>(entry[2 * p + 1] + dv);
        add_saturate(screen[p], value(texture[v * 256 + u], radial[p]));
    }
}

}  // namespace

void draw_tunnel() {
    draw_tunnel_with<true>([](uint8_t texel, uint8_t) { return texel; });
}

void draw_tunnel_core() {
    draw_tunnel_with<true>([](uint8_t texel, uint8_t radial) { return tunnel_core_value(texel, radial); });
}

void draw_tunnel_plain() {
    draw_tunnel_with<false>([](uint8_t texel, uint8_t) { return texel; });
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration tunnel_state{StateEntry{
    .order = 250,
    .name = "tunnel",
    .reset = reset_tunnel,
    .transfer =
        [](StateIo& io) {
            io.pod(tunnel_u_offset);
            io.pod(tunnel_v_offset);
        },
}};

}  // namespace

}  // namespace ag
