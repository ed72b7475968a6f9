// SPDX-License-Identifier: MIT
#include "capture/frame_scaler.h"

#include <cstring>

#include "capture/linear_light.h"
#include "host/machine/display.h"

namespace ag::capture {

// The scale is clamped to 1..max_scale: 0 becomes 1 and 12 becomes 8.
FrameScaler::FrameScaler(int scale) : scale_(scale < 1 ? 1 : (scale > max_scale ? max_scale : scale)) {
    // Measure heights in units of 1/(6*scale) of a source row: source row i
    // spans [6*scale*i, 6*scale*(i+1)), output row y spans [5y, 5y+5). An
    // output row is shorter than a source row, so it touches at most two.
    const int unit = 6 * scale_;
    rows_.resize(static_cast<std::size_t>(height()));
    for (int y = 0; y < height(); ++y) {
        int top = 5 * y;
        int first = top / unit;
        int seam = (first + 1) * unit;
        // E.g. scale 1 (unit 6): y=0 spans 0..5, inside row 0, so a copy (w=5); y=1 spans 5..10,
        // across the seam at 6, so 1/5 of row 0 and 4/5 of row 1.
        int w = seam >= top + 5 ? 5 : seam - top;
        // Keeps the last source row from being mixed with a row 200, which does not exist.
        if (first >= 199) {
            first = 199;
            w = 5;
        }
        rows_[static_cast<std::size_t>(y)] = RowMix{first, w};
    }
    // Output columns 2c and 2c+1 show source columns 2c/scale and (2c+1)/scale.
    chroma_columns_.resize(static_cast<std::size_t>(width()));
    for (int x = 0; x < width(); ++x) chroma_columns_[static_cast<std::size_t>(x)] = x / scale_;
    source_rgb_.resize(320 * 200 * 3);
    // Room for two mixed rows, because the YUV path needs both rows of a chroma pair at once.
    mixed_row_.resize(2 * 320 * 3);
}

void FrameScaler::palette_to_rgb(const uint8_t* pixels, const uint8_t* palette) const {
    std::array<uint8_t, 768> colours;
    // Each palette component is masked to 6 bits and widened once per entry (768 of them), not
    // once per pixel.
    for (int i = 0; i < 768; ++i) colours[static_cast<std::size_t>(i)] = host::expand6(palette[i] & 63);
    for (int i = 0; i < 320 * 200; ++i) {
        const uint8_t* c = &colours[pixels[i] * 3u];
        uint8_t* d = &source_rgb_[static_cast<std::size_t>(i) * 3];
        d[0] = c[0];
        d[1] = c[1];
        d[2] = c[2];
    }
}

const uint8_t* FrameScaler::source_row(const RowMix& m, uint8_t* scratch) const {
    const uint8_t* a = &source_rgb_[static_cast<std::size_t>(m.first) * 960];
    // A weight of 5 is a plain copy, so the row is read straight from source_rgb_.
    if (m.weight_first >= 5) return a;
    const LightTables& lt = light_tables();
    const uint8_t* b = a + 960;
    const unsigned wa = static_cast<unsigned>(m.weight_first);
    const unsigned wb = 5 - wa;
    for (int i = 0; i < 960; ++i) {
        unsigned la = lt.to_linear[a[i]], lb = lt.to_linear[b[i]];
        // Both bytes are mixed in linear light and the +2 rounds to the nearest fifth; e.g.
        // weights 1 and 4 give (la + 4*lb + 2) / 5.
        scratch[i] = lt.to_srgb[(wa * la + wb * lb + 2) / 5];
    }
    return scratch;
}

void FrameScaler::scale_frame(const uint8_t* pixels, const uint8_t* palette, uint8_t* rgb) const {
    // Must run first: it fills source_rgb_, which source_row reads, and because these buffers are
    // members, one scaler makes one frame at a time.
    palette_to_rgb(pixels, palette);
    const std::size_t out_row = static_cast<std::size_t>(width()) * 3;
    for (int y = 0; y < height(); ++y) {
        const uint8_t* row = source_row(rows_[static_cast<std::size_t>(y)], mixed_row_.data());
        uint8_t* out = rgb + static_cast<std::size_t>(y) * out_row;
        for (int x = 0; x < 320; ++x) {
            const uint8_t* p = row + x * 3;
            for (int k = 0; k < scale_; ++k) {
                *out++ = p[0];
                *out++ = p[1];
                *out++ = p[2];
            }
        }
    }
}

}  // namespace ag::capture
