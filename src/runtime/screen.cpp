// SPDX-License-Identifier: MIT
#include "runtime/screen.h"

#include <cstring>

#include "assets/asset_block.h"
#include "effects2d/noise_table.h"
#include "host/machine/display.h"
#include "render3d/point.h"
#include "host/machine/state_registry.h"

namespace ag {

namespace {
// One array holds the leading guard, the 64000-byte frame, then the trailing guard. Spill from
// shifted or linear writes therefore lands inside this array.
alignas(64) uint8_t storage[work_screen_storage_size];
// small_screen points here after every reset_screen until start-up points it into its own block.
alignas(64) uint8_t small_fallback[small_size];
}  // namespace

// Fixed at load time: always 64 bytes into storage, so offsets down to -64 stay inside the array.
uint8_t* const work_screen = storage + work_screen_guard_before;
uint8_t* row_table[screen_height];
uint8_t* small_screen = small_fallback;
// Null until reset_screen, a state load, or the first present_frame fetches the display's buffer.
uint8_t* vga_window = nullptr;

// Keeps about five sixths of a bright value per pass; small values die out.
const uint8_t decay_table[256] = {
    0,   0,   0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  12,
    13,  14,  15,  16,  17,  18,  18,  19,  20,  21,  22,  23,  23,  24,  25,  26,
    27,  27,  28,  29,  30,  31,  32,  33,  33,  34,  35,  36,  37,  38,  38,  39,
    40,  41,  42,  43,  43,  44,  45,  46,  47,  48,  48,  49,  50,  51,  52,  52,
    53,  54,  55,  56,  57,  57,  58,  59,  60,  61,  62,  62,  63,  64,  65,  66,
    67,  68,  68,  69,  70,  71,  72,  73,  73,  74,  75,  76,  77,  78,  78,  79,
    80,  81,  82,  83,  83,  84,  85,  86,  87,  88,  88,  89,  90,  91,  92,  93,
    93,  94,  95,  96,  97,  97,  98,  99,  100, 101, 102, 102, 103, 104, 105, 106,
    107, 107, 108, 109, 110, 111, 112, 112, 113, 114, 115, 116, 117, 117, 118, 119,
    120, 121, 122, 122, 123, 124, 125, 126, 127, 127, 128, 129, 130, 131, 132, 133,
    133, 134, 135, 136, 137, 138, 138, 139, 140, 141, 142, 143, 143, 144, 145, 146,
    147, 148, 148, 149, 150, 151, 152, 153, 153, 154, 155, 156, 157, 158, 158, 159,
    160, 161, 162, 163, 163, 164, 165, 166, 167, 168, 168, 169, 170, 171, 172, 173,
    173, 174, 175, 176, 177, 178, 178, 179, 180, 181, 182, 183, 183, 184, 185, 186,
    187, 188, 188, 189, 190, 191, 192, 192, 193, 194, 195, 196, 197, 197, 198, 199,
    200, 201, 202, 202, 203, 204, 205, 206, 207, 207, 208, 209, 210, 211, 212, 212,
};

uint8_t* work_screen_storage() { return storage; }

void reset_screen() {
    // The guards are cleared along with the frame, so no spill from an earlier run survives a
    // reset.
    std::memset(storage, 0, sizeof storage);
    std::memset(small_fallback, 0, sizeof small_fallback);
    for (int y = 0; y < screen_height; ++y) row_table[y] = work_screen + y * screen_width;
    small_screen = small_fallback;
    vga_window = host::vga_memory();
}

// The lazy fetch lets a frame be shown even when reset_screen has not run. Only the 64000 frame
// bytes are copied; the guards never reach the display.
void present_frame() {
    if (!vga_window) vga_window = host::vga_memory();
    std::memcpy(vga_window, work_screen, screen_size);
    host::refresh_display();
}

void clear_screen() { std::memset(work_screen, 0, screen_size); }

// Each byte goes through the table once per call. For example, 255 becomes 212 and 6 becomes 4,
// and values 0 to 2 become 0, so a pixel that is no longer redrawn fades to black within a few
// frames.
void decay_screen() {
    uint8_t* p = work_screen;
    for (int i = 0; i < screen_size; ++i) p[i] = decay_table[p[i]];
}

// A right shift by one, so 200 becomes 100 and 1 becomes 0.
void halve_small_screen() {
    uint8_t* p = small_screen;
    for (int i = 0; i < small_size; ++i) p[i] = static_cast<uint8_t>(p[i] >> 1);
}

// Small pixel (c, r) is added to the 2x2 block at columns 2c and 2c+1 of rows 2r and 2r+1, so the
// 160x100 layer covers the whole 320x200 frame. Each sum clips at 255.
void add_small_screen() {
    for (int r = 0; r < small_height; ++r) {
        const uint8_t* src = small_screen + r * small_width;
        uint8_t* top = work_screen + (2 * r) * screen_width;
        uint8_t* bottom = top + screen_width;
        for (int c = 0; c < small_width; ++c) {
            unsigned s = src[c];
            add_saturate(top[2 * c], s);
            add_saturate(top[2 * c + 1], s);
            add_saturate(bottom[2 * c], s);
            add_saturate(bottom[2 * c + 1], s);
        }
    }
}

void add_shaking_picture_from(const uint8_t* picture) {
    // Example: a noise entry of 0x5A gives k = 5 and d = -3, three pixels left. An entry of 0xC3
    // gives k = 12 and d = 4 + 320, four pixels right and one row down.
    int k = noise_table[point_registers.angle_x & 255] >> 4;
    // Linear shift: -8..-1 pixels when k < 8; 0..7 pixels and one row down otherwise.
    int d = k - 8 + (k >= 8 ? screen_width : 0);
    for (int r = 0; r < small_height; ++r) {
        const uint8_t* src = picture + r * small_width;
        uint8_t* row = work_screen + (2 * r) * screen_width + d;
        for (int c = 0; c < small_width; ++c) {
            // The value is doubled before the saturating add. A source value of 100 adds 200, and
            // any source value of 128 or more sets the target to 255 whatever it held.
            unsigned s = 2u * src[c];
            uint8_t* p = row + 2 * c;
            add_saturate(p[0], s);
            add_saturate(p[1], s);
            add_saturate(p[screen_width], s);
            add_saturate(p[screen_width + 1], s);
        }
    }
    // Black band over the wrap-around seam: columns 316..319 of each row and
    // 0..3 of the next (the last row's spill lands in the guard area).
    for (int y = 0; y < screen_height; ++y) std::memset(work_screen + y * screen_width + 316, 0, 8);
}

}  // namespace ag

namespace ag {
void add_shaking_picture() { add_shaking_picture_from(asset_block.group_picture); }
namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

// Reset calls reset_screen. On transfer, only small_screen's pointer is read or written; the
// frame's bytes are covered by the memory ranges below.
const host::StateRegistration screen_state{StateEntry{
    .order = 200,
    .name = "screen",
    .reset = reset_screen,
    .transfer =
        [](StateIo& io) {
            // The row table and the display window never change once set:
            // they are derived, not read from bytes.
            io.writable_ptr(small_screen, small_size);
            if (io.applying()) {
                for (int y = 0; y < screen_height; ++y) row_table[y] = work_screen + y * screen_width;
                vga_window = host::vga_memory();
            }
        },
    .memory =
        [](std::vector<MemoryRange>& out) {
            // Both arrays are reported whole, guards included.
            out.push_back(MemoryRange{storage, sizeof storage});
            out.push_back(MemoryRange{small_fallback, sizeof small_fallback});
        },
}};

}  // namespace

}  // namespace ag
