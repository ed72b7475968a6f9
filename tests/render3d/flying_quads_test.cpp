// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "render3d/screen_probe.h"

#include <cstring>
#include <vector>

#include "render3d/flying_quads.h"
#include "render3d/point.h"
#include "render3d/triangle.h"
#include "runtime/buffers.h"
#include "runtime/screen.h"

namespace ag {
namespace {

using test::pixel;

using test::lit_count;

// Exercises the quad renderer through shared globals: draw_flying_quad draws one textured quad
// into work_screen at the depth and screen offsets in point_registers, draw_flying_quads places
// quad_count spinning quads and leaves the last one's depth and offsets there, and
// draw_picture_quad covers the screen from texture_base. SetUp resets the screen, buffers, point
// registers, triangle and quad state before each test, so none inherits another's offsets, angles
// or pixels. Results are read back through pixel and lit_count.
class FlyingQuadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_screen();
        reset_buffers();
        reset_point_registers();
        reset_triangle();
        reset_flying_quads();
    }
    // Fills the 256 by 256 texture with 1 everywhere for mode 0, so any drawn pixel is non-zero;
    // with u (the column) for mode 1; with v (the row) for mode 2.
    static void fill_texture(uint8_t* tex, int mode) {
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u)
                tex[v * 256 + u] = static_cast<uint8_t>(mode == 0 ? 1 : mode == 1 ? u : v);
    }
};

// Rows 75..142 and columns 118..202 for the rectangle straight in front at
// depth 0: (+-100, -60/+100) * 256 / 600, with the +1 for non-negative values.
TEST_F(FlyingQuadsTest, QuadAtDepthZeroCoversItsRectangleWithoutGaps) {
    fill_texture(picture_2, 0);
    // A shift of 100 moves the bottom edge to row 243, past the screen, so the expected bottom is
    // clamped.
    for (int32_t shift : {0, 10, 100}) {
        reset_screen();
        quad_y_shift = shift;
        draw_flying_quad();
        EXPECT_EQ(quad_corner_column[0], 118);
        EXPECT_EQ(quad_corner_row[0], 75 + shift);
        EXPECT_EQ(quad_corner_column[2], 203);
        EXPECT_EQ(quad_corner_row[2], 143 + shift);
        const int bottom = std::min(143 + shift, 199);  // row 199 is never reached
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) {
                // Bounds are half-open: corner column 203 and row 143 + shift are edges the fill
                // excludes, so the lit columns are 118 to 202.
                const bool inside = x >= 118 && x < 203 && y >= 75 + shift && y < bottom;
                if (inside)
                    ASSERT_GE(pixel(x, y), 1) << x << "," << y << " shift " << shift;
                else
                    ASSERT_EQ(pixel(x, y), 0) << x << "," << y << " shift " << shift;
            }
    }
    // Drawing selects triangle mode 1 and picture_2 as the texture by itself; neither is set by
    // the test.
    EXPECT_EQ(triangle_mode, 1);
    EXPECT_EQ(texture_base, picture_2);
}

TEST_F(FlyingQuadsTest, CornersCarryTheirTextureCorners) {
    fill_texture(picture_2, 1);  // texel = u
    draw_flying_quad();
    // With texel = u, the left column reads 0 on both the top and the bottom row.
    EXPECT_EQ(pixel(118, 75), 0);
    EXPECT_EQ(pixel(118, 142), 0);
    EXPECT_GE(pixel(202, 100), 125);  // u reaches 127 at the excluded right edge
    reset_screen();
    fill_texture(picture_2, 2);  // texel = v
    draw_flying_quad();
    EXPECT_EQ(pixel(150, 75), 0);
    EXPECT_GE(pixel(150, 142), 125);
}

TEST_F(FlyingQuadsTest, WorkedExampleAtAnglesZeroIsOffScreen) {
    fill_texture(picture_2, 0);
    quad_depth_bias = -200;
    quad_count = 1;
    draw_flying_quads();
    // The screen centre is column 160, row 100: -455 + 160 = -295 and -455 + 100 = -355, both off
    // screen, so nothing may be lit.
    EXPECT_EQ(quad_screen_x[0], -455);  // column -295
    EXPECT_EQ(quad_screen_y[0], -455);  // row -355
    EXPECT_EQ(point_registers.depth_offset, -400);
    EXPECT_EQ(point_registers.screen_offset_x, -455);
    EXPECT_EQ(point_registers.screen_offset_y, -455);
    // Each quad advances the phase by 10: one quad gives 10, five give 50.
    EXPECT_EQ(quad_phase, 10);
    EXPECT_EQ(lit_count(), 0);
}

TEST_F(FlyingQuadsTest, CountZeroDrawsOneQuad) {
    fill_texture(picture_2, 0);
    quad_depth_bias = -200;
    int visible = 0;
    for (int32_t angle = 0; angle < 256; angle += 8) {
        std::vector<uint8_t> screens[2];
        // Count 0 must give the same screen as count 1 at every angle; visible makes sure some of
        // these screens are not simply blank.
        for (uint32_t count : {0u, 1u}) {
            reset_screen();
            reset_point_registers();
            point_registers.angle_z = angle;
            point_registers.angle_x = 40;
            quad_count = count;
            draw_flying_quads();
            screens[count].assign(work_screen, work_screen + screen_size);
        }
        EXPECT_EQ(screens[0], screens[1]) << angle;
        visible += lit_count() > 0;
    }
    EXPECT_GT(visible, 0);
}

TEST_F(FlyingQuadsTest, AllQuadsOfOneCallShareTheLastDepth) {
    fill_texture(picture_2, 0);
    point_registers.angle_z = 100;
    point_registers.angle_y = 30;
    quad_depth_bias = -200;
    quad_count = 5;
    draw_flying_quads();
    EXPECT_EQ(quad_phase, 50);
    const int32_t last_depth = point_registers.depth_offset;
    EXPECT_EQ(point_registers.screen_offset_x, quad_screen_x[4]);
    EXPECT_EQ(point_registers.screen_offset_y, quad_screen_y[4]);
    // The corners of the last quad drawn are those of a quad at that depth
    // and those offsets.
    const std::vector<uint8_t> together(work_screen, work_screen + screen_size);
    // Each quad on its own at its offsets but with the last centre's depth
    // gives the same picture.
    reset_screen();
    // Redrawing each quad alone at the last depth must reproduce the combined picture, which shows
    // the shared depth.
    for (int k = 0; k < 5; ++k) {
        point_registers.depth_offset = last_depth;
        point_registers.screen_offset_x = quad_screen_x[k];
        point_registers.screen_offset_y = quad_screen_y[k];
        draw_flying_quad();
    }
    EXPECT_EQ(std::vector<uint8_t>(work_screen, work_screen + screen_size), together);
    EXPECT_GT(lit_count(), 0);
    // Divisor 200..455 with bias -200: the 256-unit diagonal spans 144 to 328
    // pixels, whatever the spin.
    const int32_t dx = quad_corner_column[2] - quad_corner_column[0];
    const int32_t dy = quad_corner_row[2] - quad_corner_row[0];
    // The squared diagonal is checked against 142 and 330, a two-pixel margin around the 144 to
    // 328 range.
    EXPECT_GE(dx * dx + dy * dy, 142 * 142);
    EXPECT_LE(dx * dx + dy * dy, 330 * 330);
}

// Texels add to the screen: 200 + 100 saturates at 255, while a pixel outside the quad keeps its
// 100.
TEST_F(FlyingQuadsTest, OverlappingQuadsClampAt255) {
    std::memset(picture_2, 200, picture_buffer_size);
    std::memset(work_screen, 100, screen_size);
    draw_flying_quad();
    EXPECT_EQ(pixel(150, 100), 255);
    EXPECT_EQ(pixel(10, 10), 100);
}

TEST_F(FlyingQuadsTest, PictureQuadOverfillsTheScreenAtEveryDistance) {
    static uint8_t picture[65536];
    std::memset(picture, 7, sizeof picture);
    texture_base = picture;
    point_registers.angle_z = 253;
    point_registers.screen_offset_x = -10;
    point_registers.screen_offset_y = -45;
    const struct {
        int32_t angle_x, depth;
    } cases[] = {{0, -500}, {64, -468}, {192, -532}, {32, -500 + (1448 >> 6)}};
    for (const auto& c : cases) {
        reset_screen();
        point_registers.angle_x = c.angle_x;
        draw_picture_quad();
        EXPECT_EQ(point_registers.depth_offset, c.depth);
        // Row 100 must be 7 across all columns, so the quad overfills the screen at each of these
        // depths.
        for (int x = 0; x < screen_width; ++x) ASSERT_EQ(pixel(x, 100), 7) << x;
    }
    EXPECT_EQ(quad_u_source[2], 159);
    EXPECT_EQ(quad_v_source[2], 99);
}

}  // namespace
}  // namespace ag
