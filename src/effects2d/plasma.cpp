// SPDX-License-Identifier: MIT
#include "effects2d/plasma.h"

#include "effects2d/noise_table.h"
#include "host/dos/dos.h"
#include "render3d/trig.h"
#include "runtime/buffers.h"
#include "runtime/screen.h"
#include "host/machine/state_registry.h"

namespace ag {

uint8_t plasma_phase = 0;
uint8_t plasma_count_1 = 0;
uint8_t plasma_count_2 = 0;
uint8_t grain_shift = 0;

// The registry calls this as the reset for the "plasma" entry.
void reset_plasma() {
    plasma_phase = 0;
    plasma_count_1 = 0;
    plasma_count_2 = 0;
    grain_shift = 0;
}

namespace {

// S: 127*|sin|, C: 127*|cos| (C[i] == S[i + 64]).
inline uint8_t S(uint8_t i) { return byte_sine_table[i]; }
inline uint8_t C(uint8_t i) { return byte_sine_table[256 + i]; }
inline uint8_t b8(unsigned v) { return static_cast<uint8_t>(v); }

// Texel value from the sum of the two terms (at most 254).
inline uint8_t quarter_level(unsigned a) { return a / 4 > 32 ? b8(a / 4 - 32) : 0; }
// The sum a is at most 254. quarter_level therefore gives 0..31 (254/4 = 63, minus 32), and
// half_level gives 0..63 (127 - 64). For example, a = 200 gives quarter 50 - 32 = 18 and half 100
// - 64 = 36. Sums at or below the threshold give 0.
inline uint8_t half_level(unsigned a) { return a / 2 > 64 ? b8(a / 2 - 64) : 0; }

// Runs the per-texel rule over the whole texture in memory order; `step`
// advances the two counters after each texel.
template <typename Texel, typename Step>
void fill_plasma(Texel texel, Step step) {
    const uint8_t ph = plasma_phase;
    uint8_t c1 = plasma_count_1, c2 = plasma_count_2;
    uint8_t* out = plasma_buffer;
    for (unsigned y = 0; y < 256; ++y)
        for (unsigned x = 0; x < 256; ++x) {
            *out++ = texel(ph, b8(x), b8(y), c1, c2);
            // The counters advance after each texel, so texel (1, 0) of build_plasma_2 sees c1 + 6
            // and c2 + 2.
            step(c1, c2);
        }
    // The per-texel steps add up to whole turns of both counters.
    plasma_count_1 = c1;
    plasma_count_2 = c2;
    // Each call moves the phase two steps down, modulo 256. The next build therefore starts from a
    // different phase even though the counters are unchanged.
    plasma_phase = b8(ph - 2);
}

}  // namespace

void build_plasma_1() {
    fill_plasma(
        [](uint8_t ph, uint8_t x, uint8_t y, uint8_t c1, uint8_t) {
            uint8_t d = b8(ph + x);
            d = b8(d + S(d));
            unsigned a = C(d);
            d = b8(d + y);
            d ^= c1;
            a += S(d);
            return quarter_level(a);
        },
        [](uint8_t& c1, uint8_t& c2) {
            // c2:c1 counts as one 16-bit value.
            const unsigned sum = c1 + 5u;
            c1 = b8(sum);
            c2 = b8(c2 + (sum >> 8));
        });
}

void build_plasma_2() {
    fill_plasma(
        [](uint8_t ph, uint8_t x, uint8_t y, uint8_t c1, uint8_t c2) {
            // Only this generator and build_plasma_3 use c2 in the texel itself. build_plasma_4
            // ignores both counters, and they still come back unchanged.
            uint8_t d = b8(ph + x + c2);
            unsigned a = C(d);
            d = b8(d + y);
            d = b8(d + C(d));
            d ^= c1;
            a += S(d);
            return half_level(a);
        },
        [](uint8_t& c1, uint8_t& c2) {
            c1 = b8(c1 + 6);
            c2 = b8(c2 + 2);
        });
}

void build_plasma_3() {
    fill_plasma(
        [](uint8_t ph, uint8_t x, uint8_t y, uint8_t c1, uint8_t c2) {
            // b8 wraps the doubled value, so the top bit of ph ^ x is dropped.
            uint8_t d = b8(2u * (ph ^ x));
            d = b8(d - S(d));
            d ^= y;
            d = b8(d + c2);
            unsigned a = C(d);
            d = b8(d + y);
            d = b8(d + C(d));
            d = b8(d - c1);
            d ^= x;
            d = b8(2u * d);
            a += S(d);
            return half_level(a);
        },
        [](uint8_t& c1, uint8_t& c2) {
            c1 = b8(c1 + 6);
            c2 = b8(c2 + 2);
        });
}

void build_plasma_4() {
    fill_plasma(
        [](uint8_t ph, uint8_t x, uint8_t y, uint8_t, uint8_t) {
            uint8_t d = b8(ph + x);
            d = b8(d + S(d));
            unsigned a = C(d);
            d = b8(d + y);
            d = b8(d + S(d));
            d ^= x;
            a += S(d);
            return half_level(a);
        },
        [](uint8_t& c1, uint8_t& c2) {
            c1 = b8(c1 + 3);
            c2 = b8(c2 + 7);
        });
}

// The tick routines run between frames on this thread, so plasma_phase and
// grain_shift cannot change during a call; the counters are kept in
// registers and stored back at the end.
void draw_grain() {
    const uint8_t phase = plasma_phase;
    const unsigned shift = grain_shift;
    uint8_t c1 = plasma_count_1, c2 = plasma_count_2;
    // Seeding from the timer byte, and reseeding after each row, makes the grain differ between
    // calls even with the same counters.
    uint8_t t = host::read_timer_counter_byte();
    uint8_t* pixel = work_screen;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x, ++pixel) {
            t = b8(t + phase);
            t = b8(t + c1);
            t = b8(t + noise_table[t]);
            t = b8(t + c2);
            t = b8(t + noise_table[t]);
            // grain_shift 8 or more adds nothing. The test also keeps a restored out-of-range
            // shift from shifting by 32 or more. Example: t = 200 with shift 3 adds 25.
            add_saturate(*pixel, shift >= 8 ? 0u : unsigned(t) >> shift);
            c2 = b8(c2 + t);
            t = b8(t + noise_table[t]);
            c1 = b8(c1 + t);
        }
        t = b8(t + noise_table[t]);
        c2 = b8(c2 + t);
        t = host::read_timer_counter_byte();
        c1 = b8(c1 + t);
    }
    // Stored back so that later plasma builds and grain passes continue from the mixed counters
    // rather than from their old values.
    plasma_count_1 = c1;
    plasma_count_2 = c2;
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

// Saves the four bytes in this order and lists no memory ranges.
const host::StateRegistration plasma_state{StateEntry{
    .order = 330,
    .name = "plasma",
    .reset = reset_plasma,
    .transfer =
        [](StateIo& io) {
            io.pod(plasma_phase);
            io.pod(plasma_count_1);
            io.pod(plasma_count_2);
            io.pod(grain_shift);
        },
}};

}  // namespace

}  // namespace ag
