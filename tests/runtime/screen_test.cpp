// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects2d/noise_table.h"
#include "render3d/point.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"

namespace ag {
namespace {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { reset_everything(); }
};

TEST_F(ScreenTest, DecayTableIsThePrintedTable) {
    // 0..2 vanish, then +1 per step up to 12 at index 14, then +1 on five
    // steps out of six, ending at 212.
    const uint8_t expected[256] = {
        0,   0,   0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  12,   // 0-15
        13,  14,  15,  16,  17,  18,  18,  19,  20,  21,  22,  23,  23,  24,  25,  26,   // 16-31
        27,  27,  28,  29,  30,  31,  32,  33,  33,  34,  35,  36,  37,  38,  38,  39,   // 32-47
        40,  41,  42,  43,  43,  44,  45,  46,  47,  48,  48,  49,  50,  51,  52,  52,   // 48-63
        53,  54,  55,  56,  57,  57,  58,  59,  60,  61,  62,  62,  63,  64,  65,  66,   // 64-79
        67,  68,  68,  69,  70,  71,  72,  73,  73,  74,  75,  76,  77,  78,  78,  79,   // 80-95
        80,  81,  82,  83,  83,  84,  85,  86,  87,  88,  88,  89,  90,  91,  92,  93,   // 96-111
        93,  94,  95,  96,  97,  97,  98,  99,  100, 101, 102, 102, 103, 104, 105, 106,  // 112-127
        107, 107, 108, 109, 110, 111, 112, 112, 113, 114, 115, 116, 117, 117, 118, 119,  // 128-143
        120, 121, 122, 122, 123, 124, 125, 126, 127, 127, 128, 129, 130, 131, 132, 133,  // 144-159
        133, 134, 135, 136, 137, 138, 138, 139, 140, 141, 142, 143, 143, 144, 145, 146,  // 160-175
        147, 148, 148, 149, 150, 151, 152, 153, 153, 154, 155, 156, 157, 158, 158, 159,  // 176-191
        160, 161, 162, 163, 163, 164, 165, 166, 167, 168, 168, 169, 170, 171, 172, 173,  // 192-207
        173, 174, 175, 176, 177, 178, 178, 179, 180, 181, 182, 183, 183, 184, 185, 186,  // 208-223
        187, 188, 188, 189, 190, 191, 192, 192, 193, 194, 195, 196, 197, 197, 198, 199,  // 224-239
        200, 201, 202, 202, 203, 204, 205, 206, 207, 207, 208, 209, 210, 211, 212, 212,  // 240-255
    };
    for (int i = 0; i < 256; ++i) EXPECT_EQ(decay_table[i], expected[i]) << "index " << i;
}

TEST_F(ScreenTest, DecayScreenFollowsTheTableFrameAfterFrame) {
    std::memset(work_screen, 255, screen_size);
    work_screen[7] = 2;
    const uint8_t expected[] = {212, 177, 148, 123};
    for (uint8_t e : expected) {
        decay_screen();
        EXPECT_EQ(work_screen[0], e);
        EXPECT_EQ(work_screen[screen_size - 1], e);
        EXPECT_EQ(work_screen[7], 0);
    }
    int frames = 4;
    while (work_screen[0] != 0 && frames < 100) {
        decay_screen();
        ++frames;
    }
    EXPECT_EQ(work_screen[0], 0);
    EXPECT_GT(frames, 20);
    EXPECT_LT(frames, 60);
}

TEST_F(ScreenTest, AddSaturates) {
    struct Case { uint8_t target; unsigned value; uint8_t expected; };
    const Case cases[] = {{250, 10, 255}, {0, 0, 0}, {100, 27, 127}, {255, 255, 255}, {128, 127, 255}};
    for (const Case& c : cases) {
        uint8_t t = c.target;
        add_saturate(t, c.value);
        EXPECT_EQ(t, c.expected) << int(c.target) << "+" << c.value;
    }
}

TEST_F(ScreenTest, SmallScreenIsDoubledAndSaturated) {
    add_small_screen();  // all zero: nothing changes
    for (int i = 0; i < screen_size; ++i) ASSERT_EQ(work_screen[i], 0);

    small_screen[0] = 10;
    small_screen[5 * small_width + 7] = 200;
    work_screen[(2 * 5) * screen_width + 2 * 7 + 1] = 100;
    add_small_screen();
    EXPECT_EQ(work_screen[0], 10);
    EXPECT_EQ(work_screen[1], 10);
    EXPECT_EQ(work_screen[screen_width], 10);
    EXPECT_EQ(work_screen[screen_width + 1], 10);
    EXPECT_EQ(work_screen[2], 0);
    EXPECT_EQ(work_screen[10 * screen_width + 14], 200);
    EXPECT_EQ(work_screen[10 * screen_width + 15], 255);
    EXPECT_EQ(work_screen[11 * screen_width + 15], 200);

    halve_small_screen();
    EXPECT_EQ(small_screen[0], 5);
    EXPECT_EQ(small_screen[5 * small_width + 7], 100);
}

// A fixture picture whose pixels say where they came from.
std::vector<uint8_t> marker_picture() {
    std::vector<uint8_t> pic(small_size, 0);
    pic[0] = 13;                       // row 0, column 0
    pic[10 * small_width + 20] = 5;    // row 10, column 20
    pic[99 * small_width + 159] = 7;   // last pixel
    return pic;
}

uint8_t angle_with_shake(int k) {
    for (int a = 0; a < 256; ++a)
        if ((noise_table[a] >> 4) == k) return static_cast<uint8_t>(a);
    ADD_FAILURE() << "no angle gives shake " << k;
    return 0;
}

TEST_F(ScreenTest, ShakingPictureAtShakeEightIsOneRowLower) {
    auto pic = marker_picture();
    point_registers.angle_x = angle_with_shake(8);
    add_shaking_picture_from(pic.data());
    // Row 0 column 0 doubled lands at rows 1-2, columns 0-1 ... which is in the
    // blanked band (columns 0..3 belong to the previous row's seam).
    EXPECT_EQ(work_screen[1 * screen_width + 0], 0);
    EXPECT_EQ(work_screen[2 * screen_width + 1], 0);
    // Row 10 column 20 -> rows 21, 22, columns 40, 41, value doubled.
    EXPECT_EQ(work_screen[21 * screen_width + 40], 10);
    EXPECT_EQ(work_screen[21 * screen_width + 41], 10);
    EXPECT_EQ(work_screen[22 * screen_width + 40], 10);
    EXPECT_EQ(work_screen[22 * screen_width + 41], 10);
    EXPECT_EQ(work_screen[20 * screen_width + 40], 0);
    // The last source row spills past the frame into the guard area.
    EXPECT_EQ(work_screen[200 * screen_width + 318], 14);
}

TEST_F(ScreenTest, ShakingPictureAtShakeZeroWrapsLeftAndBlanksTheSeam) {
    auto pic = marker_picture();
    point_registers.angle_x = angle_with_shake(0);
    add_shaking_picture_from(pic.data());
    // Row 10 column 20 -> 8 pixels left: columns 32, 33 of rows 20, 21.
    EXPECT_EQ(work_screen[20 * screen_width + 32], 10);
    EXPECT_EQ(work_screen[21 * screen_width + 33], 10);
    // Column 0 of row 0 goes 8 bytes before the frame (guard) and the row
    // below's to columns 312, 313 of row 0: just left of the band.
    EXPECT_EQ(work_screen[-8], 26);
    EXPECT_EQ(work_screen[-7], 26);
    EXPECT_EQ(work_screen[312], 26);
    EXPECT_EQ(work_screen[313], 26);
    // The band: columns 316..319 of each row and 0..3 of the next are black.
    for (int y = 0; y < screen_height; ++y)
        for (int i = 0; i < 8; ++i) ASSERT_EQ(work_screen[y * screen_width + 316 + i], 0) << y;
}

}  // namespace
}  // namespace ag
