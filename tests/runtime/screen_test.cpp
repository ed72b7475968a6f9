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

TEST_F(ScreenTest, DecayTableFollowsItsRule) {
    // 0..2 vanish; then +1 per step up to 12 at index 14.
    EXPECT_EQ(decay_table[0], 0);
    EXPECT_EQ(decay_table[2], 0);
    EXPECT_EQ(decay_table[3], 1);
    EXPECT_EQ(decay_table[14], 12);
    EXPECT_EQ(decay_table[15], 12);
    EXPECT_EQ(decay_table[255], 212);
    for (int i = 1; i < 256; ++i) {
        int step = decay_table[i] - decay_table[i - 1];
        EXPECT_TRUE(step == 0 || step == 1) << i;
        EXPECT_LT(decay_table[i], i) << "a pass must always darken a lit pixel, index " << i;
    }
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
