// SPDX-License-Identifier: MIT
#include "capture/yuv.h"

#include <cstring>

#include "capture/frame_scaler.h"
#include "capture/linear_light.h"
#include "host/machine/display.h"

namespace ag::capture {

namespace {

// Coefficients in 1/65536: Y = 16 + 219/255 (Kr R + Kg G + Kb B), U and V =
// 128 + 224/255 of (B - Y) / (2 (1 - Kb)) and (R - Y) / (2 (1 - Kr)), with
// Kr = 0.2126, Kb = 0.0722 (R, G, B and the results in 0..255).
constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
constexpr int fixed(double v) { return static_cast<int>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }
constexpr int y_r = fixed(219.0 / 255 * kr), y_g = fixed(219.0 / 255 * kg), y_b = fixed(219.0 / 255 * kb);
constexpr double cb = 224.0 / 255 / (2 * (1 - kb)), cr = 224.0 / 255 / (2 * (1 - kr));
constexpr int u_r = fixed(-cb * kr), u_g = fixed(-cb * kg), u_b = fixed(cb * (1 - kb));
constexpr int v_r = fixed(cr * (1 - kr)), v_g = fixed(-cr * kg), v_b = fixed(-cr * kb);

inline uint8_t luma(const uint8_t* p) {
    return static_cast<uint8_t>((y_r * p[0] + y_g * p[1] + y_b * p[2] + (16 << 16) + (1 << 15)) >> 16);
}
// From the sums of four pixels' components (the mean is taken here).
inline uint8_t chroma_u(int r4, int g4, int b4) {
    return static_cast<uint8_t>((u_r * r4 + u_g * g4 + u_b * b4 + (128 << 18) + (1 << 17)) >> 18);
}
inline uint8_t chroma_v(int r4, int g4, int b4) {
    return static_cast<uint8_t>((v_r * r4 + v_g * g4 + v_b * b4 + (128 << 18) + (1 << 17)) >> 18);
}

}  // namespace

Yuv rgb_to_yuv709(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t p[3] = {r, g, b};
    return {luma(p), chroma_u(4 * r, 4 * g, 4 * b), chroma_v(4 * r, 4 * g, 4 * b)};
}

namespace {

// One row of 320 RGB pixels to luma, each sample repeated S times.
template <int S>
void luma_row(const uint8_t* rgb, uint8_t* out) {
    for (int x = 0; x < 320; ++x, out += S) {
        const uint8_t l = luma(rgb + x * 3);
        for (int k = 0; k < S; ++k) out[k] = l;
    }
}

using LumaRow = void (*)(const uint8_t*, uint8_t*);
constexpr LumaRow luma_rows[FrameScaler::max_scale] = {luma_row<1>, luma_row<2>, luma_row<3>, luma_row<4>,
                                                       luma_row<5>, luma_row<6>, luma_row<7>, luma_row<8>};

}  // namespace

void FrameScaler::scale_frame_yuv420(const uint8_t* pixels, const uint8_t* palette, uint8_t* yuv) const {
    palette_to_rgb(pixels, palette);
    const int w = width(), h = height();
    const std::size_t cw = static_cast<std::size_t>(w / 2);
    uint8_t* y_plane = yuv;
    uint8_t* u_plane = y_plane + static_cast<std::size_t>(w) * h;
    uint8_t* v_plane = u_plane + cw * static_cast<std::size_t>(h / 2);
    const LumaRow to_luma = luma_rows[scale_ - 1];
    // The source row an output row copies, or -1 for a row that mixes two.
    auto plain = [&](int y) {
        const RowMix& m = rows_[static_cast<std::size_t>(y)];
        return m.weight_first == 5 ? m.first : -1;
    };
    for (int y = 0; y < h; y += 2) {
        const int p0 = plain(y), p1 = plain(y + 1);
        // Most output rows repeat the row above (each source row covers 1.2
        // times `scale` of them): their samples are copied, not converted.
        if (p0 >= 0 && p0 == p1 && y > 0 && plain(y - 2) == p0 && plain(y - 1) == p0) {
            for (int i = 0; i < 2; ++i) {
                uint8_t* out = y_plane + static_cast<std::size_t>(y + i) * w;
                std::memcpy(out, out - 2 * w, static_cast<std::size_t>(w));
            }
            const std::size_t row = static_cast<std::size_t>(y / 2) * cw;
            std::memcpy(u_plane + row, u_plane + row - cw, cw);
            std::memcpy(v_plane + row, v_plane + row - cw, cw);
            continue;
        }
        // Two output rows share a row of chroma samples.
        const uint8_t* r0 = source_row(rows_[static_cast<std::size_t>(y)], mixed_row_.data());
        const uint8_t* r1 = source_row(rows_[static_cast<std::size_t>(y) + 1], mixed_row_.data() + 960);
        for (int i = 0; i < 2; ++i) {
            uint8_t* out = y_plane + static_cast<std::size_t>(y + i) * w;
            const int p = i ? p1 : p0;
            if (p >= 0 && y + i > 0 && plain(y + i - 1) == p) {
                std::memcpy(out, out - w, static_cast<std::size_t>(w));
            } else {
                to_luma(i ? r1 : r0, out);
            }
        }
        uint8_t* u = u_plane + static_cast<std::size_t>(y / 2) * cw;
        uint8_t* v = v_plane + static_cast<std::size_t>(y / 2) * cw;
        for (std::size_t c = 0; c < cw; ++c) {
            const int a = chroma_columns_[c * 2] * 3;
            const int b = chroma_columns_[c * 2 + 1] * 3;
            const int rs = r0[a] + r0[b] + r1[a] + r1[b];
            const int gs = r0[a + 1] + r0[b + 1] + r1[a + 1] + r1[b + 1];
            const int bs = r0[a + 2] + r0[b + 2] + r1[a + 2] + r1[b + 2];
            u[c] = chroma_u(rs, gs, bs);
            v[c] = chroma_v(rs, gs, bs);
        }
    }
}

}  // namespace ag::capture
