#include "effects2d/blit.h"

namespace ag {

BlitParams blit_params{};

void reset_blit() { blit_params = BlitParams{}; }

void blit_image(const uint8_t* source, uint8_t* target) {
    const BlitParams p = blit_params;
    const unsigned shift = p.blit_shift;
    for (uint32_t r = 0; r < p.blit_height; ++r) {
        for (uint32_t j = 0; j < p.blit_width; ++j) {
            const unsigned v = *source++;
            *target++ = shift >= 8 ? 0 : static_cast<uint8_t>(v << shift);
        }
        target += p.blit_skip;
    }
}

}  // namespace ag
