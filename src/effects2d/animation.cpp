// SPDX-License-Identifier: MIT
#include "effects2d/animation.h"

#include <cstring>

#include "assets/asset_block.h"
#include "runtime/buffers.h"
#include "runtime/screen.h"
#include "host/machine/state_registry.h"

namespace ag {

uint8_t interp_table[64 * 64 * 4];
uint32_t animation_frame = 0;
const uint8_t* animation_data = asset_block.animation_data;
uint8_t upscale_grid[upscale_grid_width * upscale_grid_rows];
uint8_t upscale_wide[320 * upscale_wide_rows];

namespace {
constexpr int place_column = 16;
constexpr int place_row = 6;
constexpr int rows_processed = 38;
constexpr int cleared_below = 16000;
}  // namespace

void reset_animation() {
    animation_frame = 0;
    animation_data = asset_block.animation_data;
    std::memset(upscale_grid, 0, sizeof upscale_grid);
    std::memset(upscale_wide, 0, sizeof upscale_wide);
}

// Four steps of (a - b)/4 in 8.8 fixed point from b: the signed byte
// difference times 64 split into an integer and a fraction byte, added with
// the fraction's carry.
void build_interp_table() {
    uint8_t* out = interp_table;
    for (int b = 0; b < 64; ++b) {
        for (int a = 0; a < 64; ++a) {
            const int8_t diff = static_cast<int8_t>(a - b);
            const uint16_t step = static_cast<uint16_t>(diff * 64);
            const uint8_t whole = static_cast<uint8_t>(step >> 8);
            const uint8_t fraction = static_cast<uint8_t>(step);
            uint8_t value = static_cast<uint8_t>(b);
            uint8_t acc = 0;
            for (int k = 0; k < 4; ++k) {
                const unsigned sum = unsigned(acc) + fraction;
                acc = static_cast<uint8_t>(sum);
                value = static_cast<uint8_t>(value + whole + (sum >> 8));
                *out++ = value;
            }
        }
    }
}

void apply_animation_frame() {
    uint8_t* frame = text_buffer;
    const uint32_t n = animation_frame;
    if (n == 0) {
        std::memcpy(frame, animation_data, anim_frame_bytes);
    } else if (n < static_cast<uint32_t>(anim_records)) {
        const uint8_t* delta = animation_data + n * anim_frame_bytes;
        for (int i = 0; i < anim_frame_bytes; ++i) frame[i] = static_cast<uint8_t>(frame[i] - delta[i]);
    }
}

void draw_upscaled_image(const uint8_t* source) {
    // 1. Place the picture, times 8, into the grid.
    for (int r = 0; r < anim_height; ++r)
        for (int c = 0; c < anim_width; ++c)
            upscale_grid[(r + place_row) * upscale_grid_width + place_column + c] =
                static_cast<uint8_t>(source[r * anim_width + c] * 8);

    // 2. Widen: four blends from each grid byte towards the next one (a row's
    // last byte blends into the next row's first). Values are kept to the
    // table's 6 bits so that an out-of-range source cannot index past it.
    constexpr int positions = rows_processed * upscale_grid_width - 1;
    for (int i = 0; i < positions; ++i) {
        const uint8_t* blend = &interp_table[(upscale_grid[i] & 63) * 256 + (upscale_grid[i + 1] & 63) * 4];
        std::memcpy(&upscale_wide[4 * i], blend, 4);
    }

    // 3. Heighten: four rows of blends from each wide row towards the next,
    // times 4, replacing the screen.
    for (int r = 0; r < rows_processed; ++r) {
        const uint8_t* upper = &upscale_wide[r * 320];
        const uint8_t* lower = upper + 320;
        uint8_t* out = work_screen + 4 * r * 320;
        for (int j = 0; j < 320; ++j) {
            const uint8_t* blend = &interp_table[(upper[j] & 63) * 256 + (lower[j] & 63) * 4];
            for (int k = 0; k < 4; ++k) out[k * 320 + j] = static_cast<uint8_t>(blend[k] * 4);
        }
    }

    // 4. Clear below: rows 152..199 and the first 640 guard bytes.
    std::memset(work_screen + 4 * rows_processed * 320, 0, cleared_below);
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration animation_state{StateEntry{
    .order = 290,
    .name = "animation",
    .reset = reset_animation,
    .transfer =
        [](StateIo& io) {
            io.in_range(animation_frame, 0u, 17u, "animation frame");
            // The animation's data is the asset block's, never another.
            if (io.applying()) animation_data = asset_block.animation_data;
        },
    .memory =
        [](std::vector<MemoryRange>& out) {
            out.push_back(MemoryRange{interp_table, sizeof interp_table});
            out.push_back(MemoryRange{upscale_grid, sizeof upscale_grid});
            out.push_back(MemoryRange{upscale_wide, sizeof upscale_wide});
        },
}};

}  // namespace

}  // namespace ag
