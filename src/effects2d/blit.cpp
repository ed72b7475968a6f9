// SPDX-License-Identifier: MIT
#include "effects2d/blit.h"

#include "assets/asset_block.h"
#include "runtime/buffers.h"
#include "host/machine/state_registry.h"

namespace ag {

BlitParams blit_params{};

void reset_blit() { blit_params = BlitParams{}; }

void blit_image(const uint8_t* source, uint8_t* target) {
    // A snapshot of blit_params, read once. The shift test is needed because shifting the promoted
    // value by 32 or more is undefined in C++; shifts of 8..31 would give 0 after the byte cast
    // anyway.
    const BlitParams p = blit_params;
    const unsigned shift = p.blit_shift;
    for (uint32_t r = 0; r < p.blit_height; ++r) {
        for (uint32_t j = 0; j < p.blit_width; ++j) {
            const unsigned v = *source++;
            *target++ = shift >= 8 ? 0 : static_cast<uint8_t>(v << shift);
        }
        // Each row starts width + skip bytes after the previous one. load_pictures sets skip to
        // 256 - width, so rows land 256 bytes apart.
        target += p.blit_skip;
    }
}

void load_pictures() {
    blit_params = {picture_width, picture_height, 256 - picture_width, 2};
    blit_image(asset_block.face_picture, picture_1);
    blit_params = {flare_size, flare_size, 256 - flare_size, 0};
    blit_image(asset_block.flare_picture, picture_2);
    // Changes the asset block in place, so running this a second time would multiply the texture
    // by 4 again.
    for (uint8_t& b : asset_block.env_texture) b = static_cast<uint8_t>(b << 2);
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration blit_state{StateEntry{
    .order = 300,
    .name = "blit",
    .reset = reset_blit,
    .transfer = [](StateIo& io) { io.pod(blit_params); },
}};

}  // namespace

}  // namespace ag
