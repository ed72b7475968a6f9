// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "render3d/point.h"
#include "render3d/trig.h"

namespace ag {
namespace {

// Fixture for the rotation and projection tests. Every case works on the shared point_registers
// state, so each test starts from a reset.
class PointTest : public ::testing::Test {
protected:
    // The identity checks in AngleZeroKeepsAndAngle128NegatesExactly rotate without setting any
    // angle, so they rely on this reset leaving all three angles at 0.
    void SetUp() override { reset_point_registers(); }
    // Writes the input point that the rotations and both projections read. The rotations also
    // write their result back into these same registers.
    static void load(int32_t x, int32_t y, int32_t z) {
        point_registers.point_x = x;
        point_registers.point_y = y;
        point_registers.point_z = z;
    }
};

// A full turn is 256 steps. sine_table holds 2048·sin for steps 0..255 and then 2048·cos for the
// same steps, and cosine_table matches that second half. byte_sine_table follows the same pattern
// as 127·|sin| and 127·|cos|.
TEST(TrigTables, EveryEntryIsTheNearestInteger) {
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; ++i) {
        const double a = 2 * pi * i / 256;
        // For example, step 1 gives 2048·sin(2π/256) ≈ 50.26, which rounds to 50.
        EXPECT_EQ(sine_table[i], std::lround(2048 * std::sin(a))) << i;
        EXPECT_EQ(sine_table[256 + i], std::lround(2048 * std::cos(a))) << i;
        EXPECT_EQ(cosine_table[i], sine_table[256 + i]);
        EXPECT_EQ(byte_sine_table[i], std::lround(127 * std::fabs(std::sin(a)))) << i;
        EXPECT_EQ(byte_sine_table[256 + i], std::lround(127 * std::fabs(std::cos(a)))) << i;
    }
}

TEST(TrigTables, KnownEntries) {
    const int32_t first[] = {0, 50, 100, 151, 201, 251, 301, 350};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sine_table[i], first[i]);
    EXPECT_EQ(sine_table[64], 2048);
    EXPECT_EQ(sine_table[192], -2048);
    const int32_t cosines[] = {2048, 2047, 2046, 2042};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sine_table[256 + i], cosines[i]);

    // Step 1 gives 127·0.0245 ≈ 3.12, hence 3. The absolute value makes step 192 read 127 rather
    // than -127.
    const uint8_t rise[] = {0, 3, 6, 9, 12, 16, 19, 22, 25};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(byte_sine_table[i], rise[i]);
    EXPECT_EQ(byte_sine_table[64], 127);
    EXPECT_EQ(byte_sine_table[127], 3);
    EXPECT_EQ(byte_sine_table[128], 0);
    EXPECT_EQ(byte_sine_table[192], 127);
    EXPECT_EQ(byte_sine_table[256], 127);
}

// Angle 64 is a quarter turn. Each case sets one axis's angle through a member pointer and rotates
// (10, 20, 30), so the coordinate along that axis must pass through unchanged.
TEST_F(PointTest, QuarterTurnsFollowTheSignConventions) {
    struct Case {
        void (*rotate)();
        int32_t PointRegisters::*angle;
        int32_t out_x, out_y, out_z;
    } cases[] = {
        {rotate_z, &PointRegisters::angle_z, -20, 10, 30},  // (x, y) -> (-y, x)
        {rotate_x, &PointRegisters::angle_x, 10, -30, 20},  // (y, z) -> (-z, y)
        {rotate_y, &PointRegisters::angle_y, 30, 20, -10},  // (x, z) -> (z, -x)
    };
    for (const Case& c : cases) {
        reset_point_registers();
        point_registers.*c.angle = 64;
        load(10, 20, 30);
        c.rotate();
        EXPECT_EQ(point_registers.point_x, c.out_x);
        EXPECT_EQ(point_registers.point_y, c.out_y);
        EXPECT_EQ(point_registers.point_z, c.out_z);
    }
    // The worked example: angle_z 64 turns (100, 0, z) into (0, 100, z).
    reset_point_registers();
    point_registers.angle_z = 64;
    load(100, 0, 7);
    rotate_z();
    EXPECT_EQ(point_registers.point_x, 0);
    EXPECT_EQ(point_registers.point_y, 100);
    EXPECT_EQ(point_registers.point_z, 7);
}

// With sin 0 and cos ±2048, the >> 11 scaling is exact, so half turns negate without rounding
// loss. The three calls chain on the same registers, and each undoes one negation left by the
// previous call.
TEST_F(PointTest, AngleZeroKeepsAndAngle128NegatesExactly) {
    void (*rotations[])() = {rotate_x, rotate_y, rotate_z};
    for (auto rotate : rotations) {
        load(-29999, 12345, 7);
        rotate();
        EXPECT_EQ(point_registers.point_x, -29999);
        EXPECT_EQ(point_registers.point_y, 12345);
        EXPECT_EQ(point_registers.point_z, 7);
    }
    point_registers.angle_x = point_registers.angle_y = point_registers.angle_z = 128;
    load(-29999, 12345, 7);
    rotate_z();  // negates x and y
    EXPECT_EQ(point_registers.point_x, 29999);
    EXPECT_EQ(point_registers.point_y, -12345);
    rotate_x();  // negates y and z
    EXPECT_EQ(point_registers.point_y, 12345);
    EXPECT_EQ(point_registers.point_z, -7);
    rotate_y();  // negates x and z
    EXPECT_EQ(point_registers.point_x, -29999);
    EXPECT_EQ(point_registers.point_z, 7);
}

TEST_F(PointTest, SmallValuesVanishAndTheShiftAppliesToTheSum) {
    point_registers.angle_z = 1;  // s = 50, c = 2047
    load(1, 0, 0);
    rotate_z();
    // x' = (1·2047 - 0·50) >> 11 and y' = (1·50 + 0) >> 11 both floor to 0.
    EXPECT_EQ(point_registers.point_x, 0);
    EXPECT_EQ(point_registers.point_y, 0);
    // y' = (1*50 + 41*2047) >> 11 = 83977 >> 11 = 41; shifting each product
    // first would give 0 + 40.
    load(1, 41, 0);
    rotate_z();
    EXPECT_EQ(point_registers.point_x, -1);  // (2047 - 2050) >> 11, a floor
    EXPECT_EQ(point_registers.point_y, 41);
}

// The cases fit col = 160 + trunc(x·256/d) + screen_offset_x, plus 1 when x is not negative, where
// d = 600 + view_depth (0 replaced by 1) and view_depth = z + depth_offset. Rows use y and 100 the
// same way. For example, x 100 gives 25600/600 = 42, +1, so column 203, and y -50 gives -21, so
// row 79.
TEST_F(PointTest, ProjectPointCases) {
    struct Case {
        int32_t x, y, z, depth_offset, off_x, off_y;
        int32_t col, row, view_depth;
    } cases[] = {
        {100, -50, 0, 0, 0, 0, 203, 79, 0},         // the worked example
        {0, 0, 0, 0, 0, 0, 161, 101, 0},            // zero counts as non-negative
        {-1, -1, 0, 0, 0, 0, 160, 100, 0},          // trunc(-256/600) = 0, no +1
        {0, 0, 0, 0, 5, -7, 166, 94, 0},            // screen offsets
        {3, -2, -600, 0, 0, 0, 929, -412, -600},    // divisor 0 becomes 1
        {3, -2, -100, -500, 0, 0, 929, -412, -600}, // the same through depth_offset
        {100, 0, -700, 0, 0, 0, -95, 101, -700},    // behind the eye: mirrored
        {-128, -128, -128, -400, 0, 0, -295, -355, -528},
    };
    for (const Case& c : cases) {
        reset_point_registers();
        point_registers.depth_offset = c.depth_offset;
        point_registers.screen_offset_x = c.off_x;
        point_registers.screen_offset_y = c.off_y;
        load(c.x, c.y, c.z);
        // In the behind-the-eye case, d is -100, so 25600/-100 = -256, and the +1 for x ≥ 0 gives
        // column -95.
        project_point();
        EXPECT_EQ(point_registers.projected_x, c.col) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(point_registers.projected_y, c.row) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(point_registers.view_depth, c.view_depth);
    }
}

// The cases fit q = trunc(x·256/d) with d = texcoord_depth + z (0 replaced by 1), then u = (((q +
// 128) & 255) >> 1) + texcoord_base_u modulo 256, with v derived from y the same way. For example,
// 6554·256/25000 = 67, so u = (195 >> 1) + 128 = 225, and y -6554 gives (61 >> 1) = 30.
TEST_F(PointTest, ProjectTexcoordCases) {
    struct Case {
        int32_t x, y, z, depth;
        uint8_t base_u, base_v;
        int u, v;
    } cases[] = {
        {6554, -6554, 0, 25000, 128, 0, 225, 30},  // the worked example
        {130, 0, 0, 256, 0, 0, 1, 64},             // q = 130 wraps to 1
        {130, 0, 0, 256, 200, 100, 201, 164},      // bases added modulo 256
        {1, -1, -25000, 25000, 0, 0, 64, 64},      // divisor 0 becomes 1: q = 256, -256
        {-300, 300, 0, 256, 255, 255, 41, 85},     // q = -300 -> 84 >> 1 = 42, +255 wraps
    };
    for (const Case& c : cases) {
        reset_point_registers();
        // This marker value checks that project_texcoord leaves view_depth alone, unlike
        // project_point, which sets it.
        point_registers.view_depth = 1234;
        texcoord_depth = c.depth;
        texcoord_base_u = c.base_u;
        texcoord_base_v = c.base_v;
        load(c.x, c.y, c.z);
        project_texcoord();
        // Only the low byte is compared, since the added bases wrap modulo 256.
        EXPECT_EQ(point_registers.projected_x & 255, c.u) << c.x << "," << c.y;
        EXPECT_EQ(point_registers.projected_y & 255, c.v) << c.x << "," << c.y;
        EXPECT_EQ(point_registers.view_depth, 1234);
    }
}

}  // namespace
}  // namespace ag
