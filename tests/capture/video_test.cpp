// SPDX-License-Identifier: MIT
// The 4:3 frame scaler, the label font, the contact sheet and the ffmpeg pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "capture/contact_sheet.h"
#include "capture/encoder.h"
#include "capture/frame_scaler.h"
#include "capture/label_font.h"
#include "capture/linear_light.h"
#include "capture/progress.h"
#include "capture/yuv.h"
#include "host/machine/display.h"
#include "runtime/timeline.h"

namespace ag::capture {
namespace {

namespace fs = std::filesystem;

// Palette entries 0..255 all different (6-bit components).
std::array<uint8_t, 768> distinct_palette() {
    // The pair (i & 63, i >> 6) differs for each i, so all 256 colours differ. Green only reaches
    // 60, so every component stays within six bits.
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 256; ++i) {
        p[i * 3 + 0] = static_cast<uint8_t>(i & 63);
        p[i * 3 + 1] = static_cast<uint8_t>((i >> 6) * 20);
        p[i * 3 + 2] = static_cast<uint8_t>(63 - (i & 63));
    }
    return p;
}

std::array<uint8_t, 3> colour_of(const std::array<uint8_t, 768>& pal, int index) {
    // This is the colour the scaler should output for a palette index: each six-bit component
    // expanded to eight bits.
    return {host::expand6(pal[index * 3]), host::expand6(pal[index * 3 + 1]), host::expand6(pal[index * 3 + 2])};
}

std::array<uint8_t, 3> pixel_at(const std::vector<uint8_t>& rgb, int width, int x, int y) {
    // The picture is packed RGB, three bytes per pixel, with rows width × 3 bytes long.
    const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

TEST(FrameScaler, SizesAreFourByThreeAndEven) {
    // Each step of scale adds 320 × 240 to the output size, a 4:3 frame for the 320 × 200 source
    // used throughout.
    for (int n : {1, 2, 3, 4, 5, 8}) {
        FrameScaler s(n);
        EXPECT_EQ(s.width(), 320 * n);
        EXPECT_EQ(s.height(), 240 * n);
        EXPECT_EQ(s.width() % 2, 0);
        EXPECT_EQ(s.height() % 2, 0);
        EXPECT_EQ(s.width() * 3, s.height() * 4);
    }
}

// Every source row is spread over exactly 1.2*scale output rows: its shares
// (in fifths of an output row) add up to 6*scale, and rows only ever mix
// with their neighbour below.
TEST(FrameScaler, RowSharesCoverEverySourceRowExactly) {
    // At scale 1, there are 240 output rows of 5 fifths each, which is 1200 fifths in all. Over
    // 200 source rows that is 6 fifths apiece.
    for (int n : {1, 2, 3, 4, 7}) {
        FrameScaler s(n);
        std::vector<int> share(200, 0);
        int previous_first = 0;
        for (int y = 0; y < s.height(); ++y) {
            const FrameScaler::RowMix& m = s.row_mix(y);
            // The first source row never goes back and rises by at most one row per output row.
            ASSERT_GE(m.first, previous_first) << "scale " << n << " row " << y;
            ASSERT_LE(m.first, previous_first + 1);
            ASSERT_GE(m.weight_first, 1);
            ASSERT_LE(m.weight_first, 5);
            share[static_cast<std::size_t>(m.first)] += m.weight_first;
            if (m.weight_first < 5) {
                // A mixed output row needs a source row below its first one.
                ASSERT_LT(m.first, 199);
                share[static_cast<std::size_t>(m.first) + 1] += 5 - m.weight_first;
            }
            previous_first = m.first;
        }
        for (int r = 0; r < 200; ++r) EXPECT_EQ(share[static_cast<std::size_t>(r)], 6 * n) << "scale " << n << " row " << r;
    }
}

// A frame whose rows and columns all differ: copied rows are exact, mixed
// rows lie between their two source rows, and columns are never mixed.
TEST(FrameScaler, CopiesRowsExactlyAndMixesOnlyAtSeams) {
    auto pal = distinct_palette();
    std::vector<uint8_t> frame(64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) frame[static_cast<std::size_t>(y * 320 + x)] = static_cast<uint8_t>((y + (x / 40) * 7) & 255);
    for (int n : {1, 2, 3}) {
        FrameScaler s(n);
        std::vector<uint8_t> out(s.rgb_bytes());
        s.scale_frame(frame.data(), pal.data(), out.data());
        for (int y = 0; y < s.height(); ++y) {
            const FrameScaler::RowMix& m = s.row_mix(y);
            for (int x = 0; x < s.width(); ++x) {
                // Each source column is repeated n times, with no mixing across columns.
                int sx = x / n;
                auto got = pixel_at(out, s.width(), x, y);
                auto a = colour_of(pal, frame[static_cast<std::size_t>(m.first * 320 + sx)]);
                // A weight of 5 fifths means the output row is a pure copy of its first source
                // row.
                if (m.weight_first == 5) {
                    ASSERT_EQ(got, a) << "scale " << n << " at " << x << "," << y;
                } else {
                    auto b = colour_of(pal, frame[static_cast<std::size_t>((m.first + 1) * 320 + sx)]);
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_GE(got[c], std::min(a[c], b[c])) << "scale " << n << " at " << x << "," << y;
                        ASSERT_LE(got[c], std::max(a[c], b[c])) << "scale " << n << " at " << x << "," << y;
                    }
                }
                // Within a group of n output columns, every pixel after the first must equal its
                // left neighbour.
                if (x % n) {
                    ASSERT_EQ(got, pixel_at(out, s.width(), x - 1, y));
                }
            }
        }
    }
}

// A single white row on black keeps its light: the output rows it touches
// add up, in linear light, to 1.2*scale rows of white.
TEST(FrameScaler, MixesInLinearLightKeepingBrightness) {
    std::array<uint8_t, 768> pal{};
    // The palette starts all zero, so index 0 is black.
    pal[3] = pal[4] = pal[5] = 63;  // index 1 is white
    for (int n : {1, 2, 3, 4}) {
        FrameScaler s(n);
        // The rows cover the top edge, an early stretch where seams fall, a middle row and the
        // bottom row.
        for (int row : {0, 1, 2, 3, 4, 5, 77, 199}) {
            std::vector<uint8_t> frame(64000, 0);
            std::fill(frame.begin() + row * 320, frame.begin() + row * 320 + 320, 1);
            std::vector<uint8_t> out(s.rgb_bytes());
            s.scale_frame(frame.data(), pal.data(), out.data());
            double light = 0;
            // The red channel is enough, because white mixes equally in all three channels.
            for (int y = 0; y < s.height(); ++y) light += srgb_to_linear16(pixel_at(out, s.width(), 5, y)[0]);
            // For example, at scale 2 one white row must give 2.4 rows' worth of white light. The
            // tolerance covers rounding in the mixed rows.
            EXPECT_NEAR(light / 65535.0, 1.2 * n, 0.02) << "scale " << n << " row " << row;
        }
    }
}

// The HD matrix in the limited range, at the corners of the colour cube
// (the values every BT.709 encoder gives).
TEST(FrameScaler, ConvertsToBt709LimitedRange) {
    struct Case {
        uint8_t r, g, b;
        uint8_t y, u, v;
    } cases[] = {
        {0, 0, 0, 16, 128, 128},       {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
        {255, 0, 0, 63, 102, 240},     {0, 255, 0, 173, 42, 26},       {0, 0, 255, 32, 240, 118},
        {255, 255, 0, 219, 16, 138},   {0, 255, 255, 188, 154, 16},    {255, 0, 255, 78, 214, 230},
    };
    // Each colour-cube corner is compared channel by channel, with the input colour in the failure
    // message.
    for (const Case& c : cases) {
        Yuv got = rgb_to_yuv709(c.r, c.g, c.b);
        EXPECT_EQ(got.y, c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(got.u, c.u) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(got.v, c.v) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// The planar 4:2:0 frame is the RGB frame converted: every Y sample is its
// pixel's luma, every chroma sample the chroma of the mean of its 2x2 pixels
// (within rounding), at odd and even scales, mixed rows included.
TEST(FrameScaler, Yuv420IsTheRgbFrameConverted) {
    auto pal = distinct_palette();
    std::vector<uint8_t> frame(64000);
    uint32_t seed = 12345;
    for (uint8_t& p : frame) {
        // This is a fixed-seed linear congruential step, so the noise is the same on every run.
        // The top byte is used as the palette index.
        seed = seed * 1103515245u + 12345u;
        p = static_cast<uint8_t>(seed >> 24);
    }
    for (int n : {1, 2, 3}) {
        FrameScaler s(n);
        const int w = s.width(), h = s.height();
        std::vector<uint8_t> rgb(s.rgb_bytes()), yuv(s.yuv420_bytes());
        // For example, at scale 1 the full Y plane of 76800 bytes is followed by two quarter-size
        // planes of 19200 bytes each, giving 115200 bytes.
        ASSERT_EQ(yuv.size(), static_cast<std::size_t>(w) * h * 3 / 2);
        s.scale_frame(frame.data(), pal.data(), rgb.data());
        s.scale_frame_yuv420(frame.data(), pal.data(), yuv.data());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                auto p = pixel_at(rgb, w, x, y);
                ASSERT_EQ(yuv[static_cast<std::size_t>(y) * w + x], rgb_to_yuv709(p[0], p[1], p[2]).y)
                    << "scale " << n << " at " << x << "," << y;
            }
        }
        const uint8_t* u = &yuv[static_cast<std::size_t>(w) * h];
        // The planes are laid out as Y, then U, then V, and each chroma plane has (w/2) × (h/2)
        // samples.
        const uint8_t* v = u + (w / 2) * (h / 2);
        for (int cy = 0; cy < h / 2; ++cy) {
            for (int cx = 0; cx < w / 2; ++cx) {
                double mean[3] = {0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    // Bit 0 of k picks the column and bit 1 the row of the 2x2 block.
                    auto p = pixel_at(rgb, w, 2 * cx + (k & 1), 2 * cy + (k >> 1));
                    for (int c = 0; c < 3; ++c) mean[c] += p[c] / 4.0;
                }
                // The expected chroma is scaled by 224/255 around 128 to match the limited range.
                // The tolerance just above one half allows only rounding to the nearest value.
                double want_u = 128 + 224.0 / 255 * (-0.114572 * mean[0] - 0.385428 * mean[1] + 0.5 * mean[2]);
                double want_v = 128 + 224.0 / 255 * (0.5 * mean[0] - 0.454153 * mean[1] - 0.045847 * mean[2]);
                std::size_t i = static_cast<std::size_t>(cy) * (w / 2) + cx;
                ASSERT_NEAR(u[i], want_u, 0.51) << "scale " << n << " chroma " << cx << "," << cy;
                ASSERT_NEAR(v[i], want_v, 0.51) << "scale " << n << " chroma " << cx << "," << cy;
            }
        }
    }
}

TEST(FrameScaler, LinearLightTablesRoundTripEveryByte) {
    for (int v = 0; v < 256; ++v) {
        // Every byte comes back unchanged, and the mapping rises strictly, so no two bytes share a
        // linear value.
        EXPECT_EQ(linear16_to_srgb(srgb_to_linear16(static_cast<uint8_t>(v))), v);
        if (v) {
            EXPECT_LT(srgb_to_linear16(static_cast<uint8_t>(v - 1)), srgb_to_linear16(static_cast<uint8_t>(v)));
        }
    }
    // Full white is the top of the 16-bit linear scale.
    EXPECT_EQ(srgb_to_linear16(255), 65535);
    // Half the light of white is sRGB 188, not 128.
    EXPECT_EQ(linear16_to_srgb(32768), 188);
}

// ---- Labels ----------------------------------------------------------------

struct Canvas {
    // The canvas is a 40 × 20 RGB picture with 64 guard bytes of 0xAA on each side. Any write
    // outside the picture changes a guard byte.
    static constexpr int w = 40, h = 20, margin = 64;
    std::vector<uint8_t> storage = std::vector<uint8_t>(w * h * 3 + 2 * margin, 0xAA);
    uint8_t* pixels() { return storage.data() + margin; }
    int ink() {
        int n = 0;
        // Ink means a pixel whose red is 255. The cleared picture and the guards both read below
        // that.
        for (int i = 0; i < w * h; ++i) n += pixels()[i * 3] == 255;
        return n;
    }
    bool guards_intact() const {
        for (int i = 0; i < margin; ++i)
            if (storage[static_cast<std::size_t>(i)] != 0xAA || storage[storage.size() - 1 - static_cast<std::size_t>(i)] != 0xAA) return false;
        return true;
    }
    // This zeroes only the picture and leaves the guards in place.
    void clear() { std::fill(pixels(), pixels() + w * h * 3, 0); }
};

TEST(Labels, DrawOnlyKnownGlyphsAndClipAtTheEdges) {
    const uint8_t white[3] = {255, 255, 255};
    Canvas c;
    c.clear();
    draw_label(c.pixels(), c.w, c.h, 0, 0, "1", 1, white);
    int one = c.ink();
    EXPECT_EQ(one, 10);  // the 1 of the font has ten dots
    c.clear();
    // At scale 2 each dot becomes a 2×2 block, so the ink is four times as much.
    draw_label(c.pixels(), c.w, c.h, 0, 0, "1", 2, white);
    EXPECT_EQ(c.ink(), 4 * one);
    c.clear();
    // Characters with no glyph draw nothing at all.
    draw_label(c.pixels(), c.w, c.h, 0, 0, "#~\x01", 1, white);
    EXPECT_EQ(c.ink(), 0);
    // Upper case is drawn as lower case.
    std::vector<uint8_t> lower, upper;
    c.clear();
    draw_label(c.pixels(), c.w, c.h, 1, 1, "phase", 1, white);
    lower.assign(c.pixels(), c.pixels() + c.w * c.h * 3);
    c.clear();
    draw_label(c.pixels(), c.w, c.h, 1, 1, "PHASE", 1, white);
    upper.assign(c.pixels(), c.pixels() + c.w * c.h * 3);
    EXPECT_EQ(lower, upper);
    // Text hanging over every edge stays inside the picture.
    for (auto [x, y] : {std::pair{-7, -5}, {35, 15}, {-100, 0}, {0, 1000}}) {
        c.clear();
        draw_label(c.pixels(), c.w, c.h, x, y, "888 gyp", 3, white);
        EXPECT_TRUE(c.guards_intact()) << x << "," << y;
    }
    // The width grows with the scale: "ab" is 11 pixels at scale 1 and 22 at scale 2.
    EXPECT_EQ(label_width("", 2), 0);
    EXPECT_EQ(label_width("ab", 1), 11);
    EXPECT_EQ(label_width("ab", 2), 22);
}

// ---- Contact sheet ------------------------------------------------------------

uint32_t phase_first(int p) { return p == 1 ? 1 : phase_start_table[p - 1]; }
// Phase p ends one tick before phase p + 1 starts, and phase 39 ends at show_end_tick. phase_first
// has phase 1 starting at tick 1.
uint32_t phase_last(int p) { return p < 39 ? phase_start_table[p] - 1 : show_end_tick; }

TEST(ContactSheet, CaptureTickIsTheMiddleOfEachPhase) {
    EXPECT_EQ(ContactSheet::capture_tick(1), 56u);
    EXPECT_EQ(ContactSheet::capture_tick(23), 2564u);  // 2555..2574
    EXPECT_EQ(ContactSheet::capture_tick(34), 3745u);  // 3737..3754
    EXPECT_EQ(ContactSheet::capture_tick(39), 3863u);  // 3827..3900
    for (int p = 1; p <= 39; ++p) {
        uint32_t t = ContactSheet::capture_tick(p);
        EXPECT_GE(t, phase_first(p));
        EXPECT_LE(t, phase_last(p));
        // Worked example: for 2555..2574 the capture tick 2564 has 9 ticks before it and 10 after
        // it, which passes. A tick well past the middle would fail.
        EXPECT_LE(t - phase_first(p), phase_last(p) - t + 1) << "phase " << p;
    }
}

// Frames whose colour says which tick they were drawn at.
struct SheetFeed {
    std::array<uint8_t, 768> pal = distinct_palette();
    std::vector<uint8_t> frame = std::vector<uint8_t>(64000);
    void offer(ContactSheet& sheet, uint32_t tick) {
        // The whole frame takes the tick's low byte as its colour index, so a picture shows which
        // tick it came from, modulo 256.
        std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(tick & 255));
        sheet.offer_frame(tick, frame.data(), pal.data());
    }
};

TEST(ContactSheet, KeepsTheFirstFrameAtTheMiddleTickAndShowsIt) {
    ContactSheet sheet;
    SheetFeed feed;
    for (uint32_t t = 0; t <= show_end_tick; ++t) {
        feed.offer(sheet, t);
        // The tick checks below require that the frame kept for a phase comes from the capture
        // tick itself.
        feed.offer(sheet, t);  // two frames per tick
    }
    for (int p = 1; p <= 39; ++p) {
        ASSERT_TRUE(sheet.has_frame(p));
        EXPECT_EQ(sheet.frame_tick(p), ContactSheet::capture_tick(p));
    }
    std::vector<uint8_t> rgb = sheet.compose();
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(sheet.width()) * sheet.height() * 3);
    // There are eight 320-wide cells per row, with a gap before, between and after them.
    EXPECT_EQ(sheet.width(), 8 * 320 + 9 * ContactSheet::gap);
    for (int p : {1, 8, 9, 23, 39}) {
        int n = p - 1;
        int cx = ContactSheet::gap + (n % 8) * (320 + ContactSheet::gap);
        // Cell n sits in column n % 8 and row n / 8. Each row of cells is the frame height plus
        // the label strip plus one gap.
        int cy = ContactSheet::gap + (n / 8) * (240 + ContactSheet::label_height + ContactSheet::gap);
        auto expected = colour_of(feed.pal, static_cast<int>(ContactSheet::capture_tick(p) & 255));
        EXPECT_EQ(pixel_at(rgb, sheet.width(), cx + 160, cy + 120), expected) << "phase " << p;
        // This checks both the centre and the bottom-left pixel of the frame area.
        EXPECT_EQ(pixel_at(rgb, sheet.width(), cx, cy + 239), expected) << "phase " << p;
        // The label strip below the frame has text in it.
        int lit = 0;
        // Light pixels in the strip show that a label was drawn.
        for (int y = cy + 240; y < cy + 240 + ContactSheet::label_height; ++y)
            for (int x = cx; x < cx + 320; ++x) lit += pixel_at(rgb, sheet.width(), x, y)[0] > 200;
        EXPECT_GT(lit, 100) << "phase " << p;
    }
}

TEST(ContactSheet, SparseFramesNeverStandForAnotherPhase) {
    ContactSheet sheet;
    SheetFeed feed;
    // Frames are offered only every 25 ticks. A phase keeps a frame only if one lands between its
    // middle and its end, never one from before its capture tick.
    for (uint32_t t = 0; t <= show_end_tick; t += 25) feed.offer(sheet, t);
    int missing = 0;
    for (int p = 1; p <= 39; ++p) {
        if (!sheet.has_frame(p)) {
            ++missing;
            continue;
        }
        EXPECT_GE(sheet.frame_tick(p), ContactSheet::capture_tick(p));
        EXPECT_LE(sheet.frame_tick(p), phase_last(p)) << "phase " << p;
    }
    EXPECT_GT(missing, 0);  // some of the 18-tick phases fall between frames
    EXPECT_LT(missing, 39);
    // The sheet composes at its full size even with cells missing.
    EXPECT_EQ(sheet.compose().size(), static_cast<std::size_t>(sheet.width()) * sheet.height() * 3);
}

// ---- Programs and the ffmpeg pipe --------------------------------------------

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/ag_video_test_XXXXXX";
        // mkdtemp replaces the XXXXXX with a unique name and creates the directory. The destructor
        // removes the directory with everything in it.
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string script(const std::string& name, const std::string& body) const {
        fs::path p = path / name;
        // The script gets a shell line before its body, and owner_all makes it runnable, which
        // find_program needs.
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
};

TEST(Programs, FindProgramWalksThePathList) {
    TempDir dir;
    std::string tool = dir.script("ag-tool", "exit 0");
    // This file is written without execute permission.
    std::ofstream(dir.path / "not-runnable") << "data";
    // The lookup skips the missing first entry in the list and finds the tool in the second.
    EXPECT_EQ(find_program("ag-tool", "/nonexistent:" + dir.path.string()), tool);
    EXPECT_EQ(find_program("ag-tool", "/nonexistent"), "");
    EXPECT_EQ(find_program("not-runnable", dir.path.string()), "");
    // A name given as a path is found with an empty list, while a path to nothing is not.
    EXPECT_EQ(find_program(tool, ""), tool);
    EXPECT_EQ(find_program(dir.path.string() + "/missing", ""), "");
    EXPECT_EQ(find_program("", dir.path.string()), "");
    EXPECT_EQ(run_command({tool}), 0);
    EXPECT_EQ(run_command({dir.script("ag-fail", "exit 3")}), 3);
    // A program that cannot be run gives -1, apart from any exit status the program returns.
    EXPECT_EQ(run_command({(dir.path / "missing").string()}), -1);
}

TEST(VideoWriter, RefusesAMissingEncoderAndOddSizes) {
    VideoWriter w;
    std::string why;
    VideoSettings s;
    s.ffmpeg = "/nonexistent/ffmpeg";
    s.output = "/tmp/never.mp4";
    s.width = 320;
    s.height = 240;
    EXPECT_FALSE(w.open(s, why));
    EXPECT_NE(why.find("ffmpeg"), std::string::npos) << why;
    EXPECT_FALSE(w.is_open());
    // /bin/true exists, so this time the refusal must come from the odd width.
    s.ffmpeg = "/bin/true";
    s.width = 321;
    EXPECT_FALSE(w.open(s, why));
    EXPECT_NE(why.find("even"), std::string::npos) << why;
}

TEST(VideoWriter, ReportsAnEncoderThatStops) {
    TempDir dir;
    VideoSettings s;
    s.ffmpeg = dir.script("ffmpeg", "exit 3");  // reads nothing, fails
    s.output = (dir.path / "out.mp4").string();
    s.width = 320;
    s.height = 240;
    VideoWriter w;
    std::string why;
    ASSERT_TRUE(w.open(s, why)) << why;
    std::vector<uint8_t> frame(320 * 240 * 3 / 2, 7);
    // More frames than the pipe holds: a write must fail once ffmpeg is gone.
    bool failed = false;
    // Up to 64 frames of 115200 bytes each are written. The loop stops at the first failed write.
    for (int i = 0; i < 64 && !failed; ++i) failed = !w.write_frame(frame.data(), why);
    EXPECT_TRUE(failed);
    EXPECT_NE(why.find("ffmpeg"), std::string::npos) << why;
    EXPECT_FALSE(w.finish(why));
    // The message from finish carries the encoder's exit status, 3.
    EXPECT_NE(why.find("3"), std::string::npos) << why;
}

// The pipe takes YUV 4:2:0 as the scaler makes it, tagged BT.709 limited
// range, with the renderer's encoder settings or the ones asked for.
TEST(VideoWriter, EncoderCommandTakesYuvAndTheSettings) {
    // This joins the arguments with single spaces so that each setting can be searched for as a
    // run of text.
    auto joined = [](const std::vector<std::string>& v) {
        std::string s;
        for (const std::string& a : v) s += (s.empty() ? "" : " ") + a;
        return s;
    };
    VideoSettings s;
    s.ffmpeg = "ffmpeg";
    s.output = "out.mp4";
    s.width = 960;
    s.height = 720;
    std::string line = joined(encoder_command(s));
    for (const char* part : {"-f rawvideo -pix_fmt yuv420p -video_size 960x720 -framerate 60/1 -color_range tv -i pipe:0",
                             "-colorspace bt709 -color_range tv", "-preset veryfast -crf 18",
                             "-x264-params partitions=i8x8,i4x4"}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << " not in: " << line;
    }
    EXPECT_EQ(line.find("-vf"), std::string::npos) << line;
    // The output file must be the last argument.
    EXPECT_EQ(line.substr(line.size() - 8), " out.mp4");
    s.preset = "slow";
    s.crf = 23;
    s.x264_params.clear();
    line = joined(encoder_command(s));
    // The chosen preset and crf are followed by -movflags. Clearing x264_params drops that option
    // entirely.
    EXPECT_NE(line.find("-preset slow -crf 23 -movflags"), std::string::npos) << line;
    EXPECT_EQ(line.find("-x264-params"), std::string::npos) << line;
    // Preset names match only exactly: case counts, and an empty name is refused.
    EXPECT_TRUE(is_x264_preset("ultrafast"));
    EXPECT_TRUE(is_x264_preset("placebo"));
    EXPECT_FALSE(is_x264_preset("Fast"));
    EXPECT_FALSE(is_x264_preset(""));
}

std::string capture_output(const std::string& command) {
    std::string out;
    // The command runs through the shell, and only its standard output is read. Callers add 2>&1
    // where they need the error output. If popen fails, the result is empty.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

void write_silent_wav(const std::string& path, int frames) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.put(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { f.put(static_cast<char>(v)); f.put(static_cast<char>(v >> 8)); };
    uint32_t data = static_cast<uint32_t>(frames) * 4;
    // The header describes 16-bit stereo PCM at 44100 Hz, four bytes per frame. The RIFF size is
    // 36 header bytes plus the data.
    f << "RIFF"; u32(36 + data); f << "WAVEfmt "; u32(16); u16(1); u16(2); u32(44100); u32(44100 * 4); u16(4); u16(16);
    f << "data"; u32(data);
    for (uint32_t i = 0; i < data; ++i) f.put(0);
}

// The real encoder: frames in, an H.264 file of that size and length out,
// then the sound added as AAC.
TEST(VideoWriter, EncodesFramesAndAddsSoundWithFfmpeg) {
    std::string ffmpeg = find_program("ffmpeg");
    if (ffmpeg.empty() || find_program("ffprobe").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    FrameScaler scaler(1);
    VideoSettings s;
    s.ffmpeg = ffmpeg;
    s.output = (dir.path / "pictures.mp4").string();
    s.width = scaler.width();
    s.height = scaler.height();
    s.preset = "ultrafast";
    // Each frame differs from the last by i × 8 in every palette index, so a repeated or dropped
    // frame shows up in the comparison.
    s.crf = 0;  // lossless: what comes out must be exactly what went in
    VideoWriter w;
    std::string why;
    ASSERT_TRUE(w.open(s, why)) << why;
    auto pal = distinct_palette();
    std::vector<uint8_t> frame(64000), yuv(scaler.yuv420_bytes()), sent;
    for (int i = 0; i < 30; ++i) {
        for (std::size_t p = 0; p < frame.size(); ++p) frame[p] = static_cast<uint8_t>(i * 8 + p / 320 + p % 7);
        scaler.scale_frame_yuv420(frame.data(), pal.data(), yuv.data());
        ASSERT_TRUE(w.write_frame(yuv.data(), why)) << why;
        // Everything sent is kept, to be compared byte for byte with what ffmpeg decodes.
        sent.insert(sent.end(), yuv.begin(), yuv.end());
    }
    EXPECT_EQ(w.frames_written(), 30u);
    ASSERT_TRUE(w.finish(why)) << why;
    std::string probe = capture_output("ffprobe -v error -count_frames -show_entries "
                                       "stream=codec_name,width,height,nb_read_frames,r_frame_rate,pix_fmt,"
                                       "color_range,color_space,color_primaries,color_transfer -of csv=p=0 '" +
                                       s.output + "'");
    // The expected output is 320 × 240, yuv420p, limited range tagged BT.709, 60 frames per second
    // and all 30 frames.
    EXPECT_EQ(probe, "h264,320,240,yuv420p,tv,bt709,bt709,bt709,60/1,30\n");
    std::string decoded = (dir.path / "decoded.yuv").string();
    ASSERT_EQ(run_command({ffmpeg, "-v", "error", "-nostdin", "-y", "-i", s.output, "-f", "rawvideo", "-pix_fmt",
                           "yuv420p", decoded}),
              0);
    std::ifstream in(decoded, std::ios::binary);
    std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(back == sent) << "decoded " << back.size() << " bytes, sent " << sent.size();

    std::string wav = (dir.path / "sound.wav").string();
    // 22050 frames at 44100 Hz is half a second of silence.
    write_silent_wav(wav, 22050);
    std::string both = (dir.path / "both.mp4").string();
    ASSERT_TRUE(mux_audio(ffmpeg, s.output, wav, both, why)) << why;
    probe = capture_output("ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 '" + both + "'");
    EXPECT_EQ(probe, "h264,video\naac,audio\n");
    // Muxing fails when the sound file does not exist.
    EXPECT_FALSE(mux_audio(ffmpeg, s.output, (dir.path / "missing.wav").string(), both, why));
}

// ---- afterglow-render --------------------------------------------------------

const std::string render_program = std::string(AG_BINARY_DIR) + "/afterglow-render";

// Width and height from a PNG file's header.
std::pair<int, int> png_size(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // The header buffer starts zeroed, so a short or missing file reads as 0 × 0.
    unsigned char h[24] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    // The PNG width and height are big-endian at bytes 16 and 20, just after the signature and the
    // first chunk's length and type.
    auto be = [&](int o) { return (h[o] << 24) | (h[o + 1] << 16) | (h[o + 2] << 8) | h[o + 3]; };
    return {be(16), be(20)};
}

TEST(RenderProgram, WritesAContactSheetAndASilentVideo) {
    TempDir dir;
    std::string sheet = (dir.path / "sheet.png").string();
    std::string film = (dir.path / "film.mp4").string();
    bool with_ffmpeg = !find_program("ffmpeg").empty() && !find_program("ffprobe").empty();
    std::string cmd = render_program + " --no-progress --until 240 --sound none --contact-sheet " + sheet;
    // The video is asked for only when both ffmpeg and ffprobe were found.
    if (with_ffmpeg) cmd += " --scale 1 --video " + film;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ContactSheet reference;
    // A default-built ContactSheet gives the size the written sheet must have.
    EXPECT_EQ(png_size(sheet), std::make_pair(reference.width(), reference.height()));
    if (!with_ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
    // Ticks 0..240 at the reference pace, 7 frames every 3 ticks: 561 frames
    // of 320x240, no sound.
    std::string probe = capture_output("ffprobe -v error -count_frames -show_entries "
                                       "stream=codec_type,width,height,nb_read_frames -of csv=p=0 '" + film + "'");
    // 240 ticks × 7 / 3 = 560 frames, plus the frame at tick 0.
    EXPECT_EQ(probe, "video,320,240,561\n");
    // No picture-only intermediate file is left behind.
    EXPECT_FALSE(fs::exists(dir.path / "film.picture.mp4"));
}

TEST(RenderProgram, RefusesBadEncoderOptions) {
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"--crf 52", "--crf takes 0..51"},
        {"--crf -1", "--crf takes 0..51"},
        {"--crf", "needs a value"},
        {"--preset turbo", "--preset takes ultrafast"},
        {"--preset", "needs a value"},
        // One pace: a second pace option is refused whatever the order.
        {"--fps 70 --frames-per-tick 2", "--frames-per-tick conflicts with --fps"},
        {"--ticks-per-frame 3 --fps 60", "--fps conflicts with --ticks-per-frame"},
        {"--fps 60 --fps 60", "--fps conflicts with --fps"},
        {"--fps 0", "--fps takes 1..30000"},
    };
    for (const Case& c : cases) {
        // --until 0 keeps each run short. The error output is merged in, and the exit status is
        // appended for the check below.
        std::string out = capture_output(render_program + " --until 0 " + c.args + " 2>&1; echo status $?");
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << ": " << out;
        EXPECT_NE(out.find("status 2"), std::string::npos) << c.args << ": " << out;
    }
}

// --fps N is the exact ratio N/30 frames per tick: 60 draws the frames of
// --frames-per-tick 2, 10 those of --ticks-per-frame 3; the default is 70.
TEST(RenderProgram, FpsIsAnExactRatioOfFramesPerTick) {
    TempDir dir;
    auto hashes = [&](const std::string& args) {
        std::string file = (dir.path / "hashes.txt").string();
        // The hash file has one line per drawn frame, so equal files mean the same frames at the
        // same pace.
        std::string cmd = render_program + " --no-progress --until 300 " + args + " --frame-hashes " + file;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return capture_output("cat '" + file + "'");
    };
    std::string fps60 = hashes("--fps 60"), fps10 = hashes("--fps 10"), fps70 = hashes("--fps 70");
    EXPECT_EQ(fps60, hashes("--frames-per-tick 2"));
    EXPECT_EQ(fps10, hashes("--ticks-per-frame 3"));
    EXPECT_EQ(fps70, hashes(""));
    EXPECT_NE(fps70, fps60);
    // 7 frames every 3 ticks: 701 frames up to tick 300.
    EXPECT_EQ(std::count(fps70.begin(), fps70.end(), '\n'), 701);
}

TEST(RenderProgram, SaysSoWhenFfmpegIsMissing) {
    TempDir dir;
    std::string film = (dir.path / "film.mp4").string();
    // PATH points nowhere, so ffmpeg cannot be found. The program must exit with 1 before creating
    // the film.
    std::string out = capture_output("PATH=/nonexistent " + render_program + " --no-progress --video " + film + " 2>&1; echo status $?");
    EXPECT_NE(out.find("needs the ffmpeg program"), std::string::npos) << out;
    EXPECT_NE(out.find("status 1"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(film));
}

// ---- Progress line ------------------------------------------------------------

TEST(Progress, BarAndTimeLeft) {
    struct Case {
        uint32_t tick, until;
        double elapsed;
        int filled;
        const char* tail;
    } cases[] = {
        {0, 3900, 0.0, 0, " tick    0/3900"},
        {1950, 3900, 10.0, 20, " tick 1950/3900  0:10 left"},
        {975, 3900, 30.0, 10, " tick  975/3900  1:30 left"},
        {100, 3900, 0.2, 1, " tick  100/3900"},  // too early to guess
        {3900, 3900, 12.34, 40, " tick 3900/3900  done in 12.3 s"},
        {5000, 3900, 1.0, 40, " tick 3900/3900  done in 1.0 s"},
    };
    // The bar has 40 cells, filled in proportion to tick over until: 975/3900 fills 10 cells. The
    // time left follows the pace so far: 975 ticks in 30 s leaves 2925 ticks, which is 90 s, shown
    // as 1:30. A tick past the end is shown as the end, and at 0.2 s no estimate is given yet.
    for (const Case& c : cases) {
        std::string line = progress_line(c.tick, c.until, c.elapsed);
        std::string bar(1, '[');
        bar.append(static_cast<std::size_t>(c.filled), '=');
        bar.append(static_cast<std::size_t>(40 - c.filled), ' ');
        bar.push_back(']');
        EXPECT_EQ(line, bar + c.tail);
    }
}

}  // namespace
}  // namespace ag::capture
