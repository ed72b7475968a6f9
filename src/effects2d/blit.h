// SPDX-License-Identifier: MIT
// Copies a picture into a wider texture window, row by row, with a left
// shift of every byte.
#pragma once
#include <cstdint>

namespace ag {

// Filled by the caller before each blit_image.
struct BlitParams {
    uint32_t blit_width;   // bytes per row
    uint32_t blit_height;  // rows
    uint32_t blit_skip;    // target bytes skipped after each row
    uint8_t blit_shift;    // left shift of every byte (8 or more gives 0)
};
extern BlitParams blit_params;

// Writes blit_height rows of blit_width bytes, (source << shift) mod 256;
// the source is read contiguously.
void blit_image(const uint8_t* source, uint8_t* target);

// Start-up loads, in this order: the face picture into picture_1 (rows 256
// bytes apart, values times 4), the flare picture into picture_2 (rows 256
// bytes apart, unchanged), and every byte of the asset block's env_texture
// times 4 in place. Run once, after the buffers are taken.
void load_pictures();

void reset_blit();

}  // namespace ag
