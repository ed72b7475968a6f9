// SPDX-License-Identifier: MIT
// The window's size from the screen and options, the sharp-scaling rule, and
// the text-mode font the window draws the text screen with.
#include <gtest/gtest.h>

#include <string>

#include "host/platform/sdl/sdl_window.h"

namespace ag::embedded {
extern const unsigned char text_font[];
extern const std::size_t text_font_size;
}  // namespace ag::embedded

namespace ag::host {
namespace {

TEST(SdlWindowLayoutTest, WindowSizeFromTheScreenAndTheOptions) {
    struct Case {
        const char* what;
        WindowOptions options;
        int usable_w, usable_h;
        int w, h;
    };
    WindowOptions by_screen;
    WindowOptions sized;
    sized.width = 1000;
    sized.height = 500;
    WindowOptions scaled;
    scaled.scale = 2;
    const Case cases[] = {
        {"laptop 1366x768: fits with its title bar", by_screen, 1366, 740, 900, 675},
        {"full HD: at most 4x", by_screen, 1920, 1050, 1280, 960},
        {"1280x1024", by_screen, 1280, 994, 1240, 930},
        {"4K: at most 4x", by_screen, 3840, 2100, 1280, 960},
        {"tall narrow screen: width decides", by_screen, 600, 1000, 600, 450},
        {"tiny screen: never below 320x240", by_screen, 300, 200, 320, 240},
        {"explicit size", sized, 1366, 740, 1000, 500},
        {"scale 2", scaled, 1366, 740, 640, 480},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        window_size_for(c.options, c.usable_w, c.usable_h, w, h);
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
        if (c.options.width == 0 && c.options.scale == 0) {
            EXPECT_LE(w, c.usable_w < 320 ? 320 : c.usable_w) << c.what;
            EXPECT_EQ(w * 3, h * 4) << c.what << ": exactly 4:3";
        }
    }
}

TEST(SdlWindowLayoutTest, EveryRowComesOutTheSameHeightWithinOnePixel) {
    // Output sizes a window or a screen may have; the frame (320x200) and the
    // text screen (640x400) both go to the 4:3 box by a whole factor first.
    const int outputs[][2] = {{640, 480}, {901, 676}, {1366, 768}, {1920, 1080}, {2560, 1440}, {3840, 2160}, {333, 251}};
    for (auto [ow, oh] : outputs) {
        int x, y, bw, bh;
        four_by_three_box(ow, oh, x, y, bw, bh);
        EXPECT_LE(bw, ow);
        EXPECT_LE(bh, oh);
        EXPECT_LE(std::abs(bw * 3 - bh * 4), 4) << ow << "x" << oh;
        for (auto [sw, sh] : {std::pair{320, 200}, std::pair{640, 400}}) {
            const int f = whole_factor(sw, sh, bw, bh);
            EXPECT_GE(f, 1);
            if (sw <= bw && sh <= bh) {
                EXPECT_LE(sw * f, bw) << "the enlargement fits the box";
                EXPECT_LE(sh * f, bh) << "the enlargement fits the box";
            }
            EXPECT_TRUE(sw * (f + 1) > bw || sh * (f + 1) > bh) << "the factor is the largest that fits";
            // The smooth scale from sh*f rows to bh rows: each source row
            // covers bh/sh device rows, so the rounded heights differ by at
            // most one.
            int lo = bh, hi = 0;
            for (int r = 0; r < sh; ++r) {
                const int top = r * bh / sh, bottom = (r + 1) * bh / sh;
                lo = std::min(lo, bottom - top);
                hi = std::max(hi, bottom - top);
            }
            EXPECT_LE(hi - lo, 1) << ow << "x" << oh << " from " << sw << "x" << sh;
        }
    }
}

TEST(SdlWindowLayoutTest, TextFontHasEveryPrintableGlyphAndJoiningLines) {
    ASSERT_EQ(embedded::text_font_size, 4096u);
    auto ink = [](int code) {
        int n = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) n += (embedded::text_font[code * 16 + y] >> (7 - x)) & 1;
        return n;
    };
    EXPECT_EQ(ink(' '), 0);
    EXPECT_EQ(ink(0xDB), 128) << "the full block fills its cell";
    for (int c = 33; c < 127; ++c) EXPECT_GT(ink(c), 1) << "code " << c;
    for (int c : {0x84, 0x94}) EXPECT_GT(ink(c), ink('a') / 2) << "the umlauts the show prints, code " << c;
    // Box lines touch the cell's edges, so they join across cells: the
    // horizontal single line (0xC4) fills both ends of its row, the vertical
    // one (0xB3) the top and bottom rows, the cross both.
    auto px = [](int code, int x, int y) { return (embedded::text_font[code * 16 + y] >> (7 - x)) & 1; };
    int row = -1;
    for (int y = 0; y < 16; ++y)
        if (embedded::text_font[0xC4 * 16 + y] == 0xFF) row = y;
    ASSERT_GE(row, 0);
    int col = -1;
    for (int x = 0; x < 8; ++x)
        if (px(0xB3, x, 0) && px(0xB3, x, 15)) col = x;
    ASSERT_GE(col, 0);
    EXPECT_TRUE(px(0xC5, 0, row) && px(0xC5, 7, row) && px(0xC5, col, 0) && px(0xC5, col, 15));
}

}  // namespace
}  // namespace ag::host
