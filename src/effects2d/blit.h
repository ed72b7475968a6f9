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

void reset_blit();

}  // namespace ag
