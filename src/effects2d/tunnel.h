// SPDX-License-Identifier: MIT
// The tunnel: three start-up tables that map every screen pixel to an angle,
// a depth and a radial value, and the per-frame renderers that stream the
// plasma texture through them.
#pragma once
#include <cstdint>

namespace ag {

// Texture offsets moved by the tunnel scenes; wrap modulo 256.
extern uint8_t tunnel_u_offset;
extern uint8_t tunnel_v_offset;

// Integer Newton root with 4 fraction bits (about 16*sqrt(n)), for
// 1 <= n < 2^25. Returns 0 for n = 0.
uint32_t fixed_sqrt(uint32_t n);

// Start-up precompute, in this order. The angles and depths are cast along
// 1048 rays from the screen centre; the depth pass prints its own progress
// line with dots and leaves its sample count modulo 256 in
// scene.step_fraction.
void build_tunnel_angles();
void build_radial_table();
void build_tunnel_depths();

// Progress of the depth pass: counts one written sample in `samples`; each
// carry adds 3 to `dots`, and true means a carry of `dots`, one "." due.
inline bool count_depth_sample(uint8_t& samples, uint8_t& dots) {
    if (++samples != 0) return false;
    const unsigned sum = dots + 3u;
    dots = static_cast<uint8_t>(sum);
    return sum > 255;
}

// Add the plasma texture, seen through the tables, into work_screen with
// saturation.
void draw_tunnel();        // column: angle + radial + u offset
void draw_tunnel_core();   // the same, with the core value rule
void draw_tunnel_plain();  // column: angle + u offset

// The core value of draw_tunnel_core for one texel and radial value.
inline uint8_t tunnel_core_value(uint8_t texel, uint8_t radial) {
    uint8_t h = static_cast<uint8_t>(radial + 20);
    if (h & 0x80) h = 0;
    uint8_t c = static_cast<uint8_t>(texel + h);
    if (c & 0x80) c = 0;
    return c;
}

// Offsets back to 0.
void reset_tunnel();

}  // namespace ag
