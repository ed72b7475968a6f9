// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects2d/rotozoom.h"
#include "render3d/point.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"

namespace ag {
namespace {

// The textures are 256 by 256. column_texture holds the low index byte (u) and row_texture the
// high byte (v), so each drawn pixel shows which texture coordinate was sampled.
class RotozoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_everything();
        reset_rotozoom();
        column_texture.resize(65536);
        row_texture.resize(65536);
        for (int p = 0; p < 65536; ++p) {
            column_texture[p] = static_cast<uint8_t>(p & 255);
            row_texture[p] = static_cast<uint8_t>(p >> 8);
        }
    }
    std::vector<uint8_t> column_texture, row_texture;
};

// du and dv are per-pixel steps and eu and ev per-row steps, in 8.8 fixed point. Turn 32 gives du
// = dv and eu = -ev, while zoom changes the step size.
TEST_F(RotozoomTest, StepsAndStarts) {
    const struct {
        int zoom, turn;
        int du, dv, eu, ev;
    } cases[] = {
        {0, 0, 364, 0, 0, 486},
        {0, 32, 257, 257, -343, 343},
        {192, 0, 160, 0, 0, 213},
        {64, 0, 569, 0, 0, 759},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << ", turn " << c.turn);
        rotozoom_angle = c.zoom;
        point_registers.angle_z = c.turn;
        const RotozoomView view = rotozoom_view();
        EXPECT_EQ(view.du, c.du);
        EXPECT_EQ(view.dv, c.dv);
        EXPECT_EQ(view.eu, c.eu);
        EXPECT_EQ(view.ev, c.ev);
    }
    rotozoom_angle = 0;
    point_registers.angle_z = 0;
    RotozoomView view = rotozoom_view();
    // At rest the walk starts at texel (14, 44).
    EXPECT_EQ(view.u0, 14);
    EXPECT_EQ(view.v0, 44);
    // The last turned corner stays in the point record: P2 = (114, 144).
    EXPECT_EQ(point_registers.point_x, 114);
    EXPECT_EQ(point_registers.point_y, 144);

    point_registers.angle_z = 32;
    view = rotozoom_view();
    EXPECT_EQ(point_registers.point_x, -22);  // P2
    EXPECT_EQ(point_registers.point_y, 182);
    EXPECT_EQ(view.u0, uint8_t(-22 + 128));   // P1 = (-22, -140)
    EXPECT_EQ(view.v0, uint8_t(-140 + 128));
}

TEST_F(RotozoomTest, TexelSequencesAtRestAngles) {
    draw_rotozoom(column_texture.data());
    const int row0[] = {14, 15, 16, 18, 19, 21, 22, 23, 25, 26};
    // u advances by 364/256 per pixel: for example, 14 + 3 * 364/256 = 18.27 truncates to 18.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(small_screen[k], row0[k]) << k;
    // Pixel fractions restart on every row: each row repeats row 0 (eu = 0).
    for (int r = 1; r < 100; ++r) ASSERT_EQ(std::memcmp(small_screen, small_screen + r * 160, 160), 0) << r;

    std::memset(small_screen, 0, 16000);
    // The rows of v: 44 + 486r/256 gives 44, 45.9 (45), 47.8 (47), and so on.
    draw_rotozoom(row_texture.data());
    // Row-start fractions carry from row to row.
    const int column0[] = {44, 45, 47, 49, 51, 53, 55, 57, 59, 61};
    for (int r = 0; r < 10; ++r) EXPECT_EQ(small_screen[r * 160], column0[r]) << r;
}

TEST_F(RotozoomTest, NegativeStepsWrapTheTexture) {
    // angle_z 32: eu = -343 (integer byte 254, fraction 169); u falls down the rows.
    point_registers.angle_z = 32;
    draw_rotozoom(column_texture.data());
    // Row start u: 106, then 106 + 254 + carry(0 + 169) = 104, ...
    EXPECT_EQ(small_screen[0], 106);
    EXPECT_EQ(small_screen[160], 104);
    // A model of the row start: an integer byte of 254 (that is, -2) plus the carry out of the 169
    // fraction.
    uint8_t u = 106, f = 0;
    for (int r = 0; r < 100; ++r) {
        ASSERT_EQ(small_screen[r * 160], u) << r;
        unsigned sum = f + 169u;
        f = static_cast<uint8_t>(sum);
        u = static_cast<uint8_t>(u + 254 + (sum >> 8));
    }
}

TEST_F(RotozoomTest, AddsWithSaturation) {
    // 100 + 200 = 300 saturates to 255, and adding more to 255 keeps it at 255.
    std::vector<uint8_t> bright(65536, 200);
    std::memset(small_screen, 100, 16000);
    draw_rotozoom(bright.data());
    for (int p = 0; p < 16000; ++p) ASSERT_EQ(small_screen[p], 255) << p;
    draw_rotozoom(column_texture.data());
    EXPECT_EQ(small_screen[0], 255);
}

}  // namespace
}  // namespace ag
