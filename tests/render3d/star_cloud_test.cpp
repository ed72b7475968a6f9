// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "render3d/screen_probe.h"

#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "render3d/point.h"
#include "render3d/star_cloud.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"

namespace ag {
namespace {

using test::pixel;
using test::lit_count;

class StarCloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::reset_host();
        reset_screen();
        reset_point_registers();
        reset_star_cloud();
    }
    void TearDown() override {
        host::reset_host();
        reset_star_cloud();  // the arrays were in a block that is now gone
    }

    // Stars of our own: all far off screen except those placed.
    std::vector<int32_t> xs = std::vector<int32_t>(star_cloud_points, 1000000);
    std::vector<int32_t> ys = std::vector<int32_t>(star_cloud_points, 0);
    std::vector<int32_t> zs = std::vector<int32_t>(star_cloud_points, 0);
    void use_own_stars() {
        star_cloud_x = xs.data();
        star_cloud_y = ys.data();
        star_cloud_z = zs.data();
    }
    // Star i at the eye's axis point (0, 0, 0) after the +500: it projects to
    // column 161 and row 101 plus the screen offsets.
    void centre_star(int i) { xs[i] = ys[i] = zs[i] = -500; }
};

TEST_F(StarCloudTest, WalksStayWithinTheirStartRangesAndSteps) {
    for (uint8_t byte : {0, 1, 77, 128, 255}) {
        reset_star_cloud();
        host::set_timer_counter_override(byte);
        init_star_cloud();
        struct Axis {
            const int32_t* values;
            int32_t start_lo, start_hi, step_lo, step_hi, scale;
        } axes[] = {
            {star_cloud_x, -256, 254, -32, 31, 2},
            {star_cloud_y, -512, 508, -32, 31, 4},
            {star_cloud_z, -128, 127, -64, 63, 1},
        };
        for (const Axis& a : axes) {
            EXPECT_GE(a.values[0], a.start_lo);
            EXPECT_LE(a.values[0], a.start_hi);
            EXPECT_EQ(a.values[0] % a.scale, 0);
            for (int i = 1; i < star_cloud_points; ++i) {
                const int32_t step = a.values[i] - a.values[i - 1];
                ASSERT_GE(step, a.step_lo) << i;
                ASSERT_LE(step, a.step_hi) << i;
            }
        }
    }
}

// The walks pinned for constant timer bytes, worked through the recipe with
// the printed noise table and 127 x |sin| / |cos| rounded. For instance the X
// walk at byte 0: start a = 0 + N[0] = 162, a + S[162] = 162 + 94 = 256 -> 0,
// so X[0] = 0; step a = N[0] = 162, + N[162] = 164 -> 70, x 2 = 140,
// + S[140] = 37 -> 177; acc = 0 + 0 + S[0] = 0; signed(177) = -79, >> 2 = -20.
// The accumulator carries from X into Y and Z (at byte 255 it is not 0 there).
TEST_F(StarCloudTest, WalksFollowTheirRecipeByteForByte) {
    struct Case {
        uint8_t byte;
        int32_t x[5], y[5], z[5];  // elements 0, 1, 2, 3 and 1999
    };
    const Case cases[] = {
        {0, {0, -20, -40, -60, -39980}, {0, 11, 22, 33, 21989}, {0, 44, 88, 132, 87956}},
        {90, {120, 110, 84, 106, -3886}, {240, 222, 252, 266, 12242}, {60, 93, 94, 63, -29877}},
        {255, {138, 158, 179, 200, -1266}, {276, 285, 295, 305, -589}, {69, 104, 140, 177, -1445}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("timer byte " + std::to_string(c.byte));
        reset_star_cloud();
        host::set_timer_counter_override(c.byte);
        init_star_cloud();
        for (int k = 0; k < 5; ++k) {
            const int i = k < 4 ? k : star_cloud_points - 1;
            EXPECT_EQ(star_cloud_x[i], c.x[k]) << "x " << i;
            EXPECT_EQ(star_cloud_y[i], c.y[k]) << "y " << i;
            EXPECT_EQ(star_cloud_z[i], c.z[k]) << "z " << i;
        }
    }
}

TEST_F(StarCloudTest, SameTimerBytesGiveTheSameCloud) {
    host::set_virtual_time(1, 2, 99);
    init_star_cloud();
    const std::vector<int32_t> first(star_cloud_x, star_cloud_x + 3 * star_cloud_points);
    host::reset_host();
    reset_star_cloud();
    host::set_virtual_time(1, 2, 99);
    init_star_cloud();
    EXPECT_EQ(std::vector<int32_t>(star_cloud_x, star_cloud_x + 3 * star_cloud_points), first);
    EXPECT_EQ(star_cloud_y, star_cloud_x + star_cloud_points);
    EXPECT_EQ(star_cloud_z, star_cloud_y + star_cloud_points);
    // A varied source gives a walk that actually moves.
    int moves = 0;
    for (int i = 1; i < star_cloud_points; ++i) moves += star_cloud_z[i] != star_cloud_z[i - 1];
    EXPECT_GT(moves, star_cloud_points / 2);
}

TEST_F(StarCloudTest, MissingMemoryEndsTheProgramWithTheMessage) {
    host::capture_console(true);
    host::set_alloc_failure_at(0);
    EXPECT_THROW(init_star_cloud(), host::ProgramExit);
    EXPECT_EQ(host::captured_console(), "Not enough memory !\r\n\r\n");
}

TEST_F(StarCloudTest, DotsAreDrawnOnlyWhereTheyFitBeforeTheLastColumnsAndRow) {
    use_own_stars();
    centre_star(0);
    const struct {
        int32_t col, row;
        bool drawn;
    } cases[] = {
        {316, 196, true}, {317, 196, false}, {316, 197, false},
        {0, 0, true},     {-1, 0, false},    {0, -1, false},
    };
    for (const auto& c : cases) {
        reset_screen();
        point_registers.screen_offset_x = c.col - 161;
        point_registers.screen_offset_y = c.row - 101;
        draw_star_cloud();
        EXPECT_EQ(lit_count(), c.drawn ? 9 : 0) << c.col << "," << c.row;
        if (c.drawn) {
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx)
                    EXPECT_EQ(pixel(c.col + dx, c.row + dy), star_dot[dy][dx]);
        }
    }
}

TEST_F(StarCloudTest, OverlappingDotsAddAndClamp) {
    use_own_stars();
    centre_star(0);
    centre_star(1999);
    work_screen[101 * screen_width + 162] = 100;  // under the middle of the dot
    draw_star_cloud();
    EXPECT_EQ(pixel(161, 101), 20);
    EXPECT_EQ(pixel(162, 101), 240);
    EXPECT_EQ(pixel(163, 102), 140);  // 70 + 70
    EXPECT_EQ(pixel(162, 102), 255);  // 150 + 150
}

TEST_F(StarCloudTest, TurnsXThenZThenYAndMirrorsBehindTheEye) {
    use_own_stars();
    // (30, 0, 60) after the +500; quarter turns on all three axes:
    // X: (30, -60, 0); Z: (60, 30, 0); Y: (0, 30, -60) -> column 161, row 115.
    xs[5] = 30 - 500;
    ys[5] = 0 - 500;
    zs[5] = 60 - 500;
    point_registers.angle_x = point_registers.angle_y = point_registers.angle_z = 64;
    draw_star_cloud();
    EXPECT_EQ(pixel(162, 116), 150);
    EXPECT_EQ(lit_count(), 9);

    // Behind the eye: (-10, 0, 0) with divisor -100 lands at column 185.
    reset_screen();
    reset_point_registers();
    xs[5] = -10 - 500;
    ys[5] = zs[5] = -500;
    point_registers.depth_offset = -700;
    draw_star_cloud();
    EXPECT_EQ(pixel(186, 102), 150);
    EXPECT_EQ(lit_count(), 9);
}

}  // namespace
}  // namespace ag
