// SPDX-License-Identifier: MIT
// The 4:3 frame scaler: the 320x200 frame as the original screen showed it,
// for the film, the contact sheet and the icon.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ag::capture {

// The 320x200 frame is shown on a 4:3 screen, so its pixels are 1.2 times as
// tall as wide. The scaler repeats every pixel `scale` times across and
// stretches the rows to 240*scale output rows by area: an output row that lies
// inside one source row is an exact copy of it; one that straddles a seam
// between two rows mixes just those two, weighted by how much of each it
// covers (in linear light, so a bright line keeps its brightness). Nothing is
// blurred across columns or beyond a seam.
class FrameScaler {
public:
    static constexpr int max_scale = 8;
    explicit FrameScaler(int scale);

    int scale() const { return scale_; }
    int width() const { return 320 * scale_; }   // always even
    int height() const { return 240 * scale_; }  // always even
    std::size_t rgb_bytes() const { return static_cast<std::size_t>(width()) * height() * 3; }

    // pixels: 320x200 palette indices; palette: 768 components of 0..63.
    // rgb: width()*height()*3 bytes, rows top to bottom, R G B.
    void scale_frame(const uint8_t* pixels, const uint8_t* palette, uint8_t* rgb) const;

    // The same picture as the encoder takes it: planar YUV 4:2:0 with the HD
    // (BT.709) matrix in the limited range 16..235 / 16..240. yuv:
    // yuv420_bytes(), the Y plane (width x height), then U and V (each
    // width/2 x height/2). Each chroma sample is the mean of the 2x2 pixels it
    // covers. Equal to converting scale_frame's RGB, but made from the 320
    // source columns, so a pixel is converted once, not `scale` times.
    std::size_t yuv420_bytes() const { return rgb_bytes() / 2; }
    void scale_frame_yuv420(const uint8_t* pixels, const uint8_t* palette, uint8_t* yuv) const;

    // How output row y is made: source rows `first` and `first + 1` with
    // weights `weight_first` and 5 - `weight_first` (fifths of the row's
    // height); weight_first == 5 means a plain copy of `first`.
    struct RowMix {
        int first;
        int weight_first;
    };
    const RowMix& row_mix(int y) const { return rows_[static_cast<std::size_t>(y)]; }

private:
    // Source row `m.first` (or the mix of it and the next) in RGB, 320 pixels;
    // `scratch` holds a mixed row.
    const uint8_t* source_row(const RowMix& m, uint8_t* scratch) const;
    void palette_to_rgb(const uint8_t* pixels, const uint8_t* palette) const;

    int scale_;
    std::vector<RowMix> rows_;
    std::vector<int> chroma_columns_;           // per output column: the source column it shows
    mutable std::vector<uint8_t> source_rgb_;   // 320x200 after the palette
    mutable std::vector<uint8_t> mixed_row_;    // two 320-pixel rows
};

}  // namespace ag::capture
