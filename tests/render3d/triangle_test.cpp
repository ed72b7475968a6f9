// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "render3d/screen_probe.h"

#include <array>
#include <cstring>
#include <vector>

#include "render3d/triangle.h"
#include "runtime/screen.h"

namespace ag {
namespace {

// Textures whose texels tell which coordinate was sampled.
struct Textures {
    std::array<uint8_t, 65536> u{}, v{}, ones{}, mixed{};
    Textures() {
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                u[y * 256 + x] = static_cast<uint8_t>(x);
                v[y * 256 + x] = static_cast<uint8_t>(y);
                ones[y * 256 + x] = 1;
                mixed[y * 256 + x] = static_cast<uint8_t>(x * 7 + y * 13 + 1);
            }
    }
};
const Textures& textures() {
    static const Textures t;
    return t;
}

struct Vertex {
    int32_t x, y;
    uint8_t u, v;
};

void set_triangle(const Vertex& a, const Vertex& b, const Vertex& c) {
    const Vertex* vs[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        triangle_params.tri_x[i] = vs[i]->x;
        triangle_params.tri_y[i] = vs[i]->y;
        triangle_params.tri_u[i] = vs[i]->u;
        triangle_params.tri_v[i] = vs[i]->v;
    }
}

using test::pixel;

std::vector<uint8_t> screen_copy() { return {work_screen, work_screen + screen_size}; }

using test::lit_count;

// First and last row with any lit pixel (-1, -1 when none).
std::pair<int, int> lit_rows() {
    int first = -1, last = -1;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (pixel(x, y)) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

class TriangleTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_screen();
        reset_triangle();
        triangle_mode = 1;
        texture_base = textures().ones.data();
    }
};

TEST_F(TriangleTest, RightTriangleFillsFiftyFivePixels) {
    set_triangle({10, 10, 0, 0}, {20, 10, 0, 0}, {10, 20, 0, 0});
    draw_triangle();
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const bool inside = y >= 10 && y <= 19 && x >= 10 && x <= 19 - (y - 10);
            ASSERT_EQ(pixel(x, y), inside ? 1 : 0) << x << "," << y;
        }
    EXPECT_EQ(lit_count(), 55);
}

TEST_F(TriangleTest, RowLimits) {
    struct Case {
        Vertex a, b, c;
        int first_row, last_row;  // -1: nothing drawn
    } cases[] = {
        {{10, 200, 0, 0}, {50, 220, 0, 0}, {0, 260, 0, 0}, -1, -1},   // top row 200
        {{10, 199, 0, 0}, {50, 220, 0, 0}, {0, 260, 0, 0}, 199, 199}, // top row 199
        {{10, 190, 0, 0}, {50, 220, 0, 0}, {0, 250, 0, 0}, 190, 198}, // 190..250
        {{10, 198, 0, 0}, {50, 199, 0, 0}, {0, 199, 0, 0}, 198, 198}, // bottom row not drawn
        {{10, -90, 0, 0}, {50, -20, 0, 0}, {0, -1, 0, 0}, -1, -1},    // wholly above
        {{40, 5, 0, 0}, {10, 5, 0, 0}, {90, 5, 0, 0}, 5, 5},          // one row
    };
    for (const Case& c : cases) {
        reset_screen();
        set_triangle(c.a, c.b, c.c);
        draw_triangle();
        EXPECT_EQ(lit_rows(), std::make_pair(c.first_row, c.last_row)) << c.a.y << " " << c.c.y;
    }
}

TEST_F(TriangleTest, OneRowTriangleSpansTheFirstTwoVerticesOfTheSortOrder) {
    texture_base = textures().u.data();
    triangle_mode = 0;
    // All on row 30: A = vertex 0 (x 60), B = vertex 1 (x 50); vertex 2 plays
    // no part. The span starts at B with B's u and ends before A.
    set_triangle({60, 30, 100, 0}, {50, 30, 0, 0}, {300, 30, 255, 0});
    draw_triangle();
    EXPECT_EQ(lit_rows(), std::make_pair(30, 30));
    for (int x = 0; x < screen_width; ++x) {
        const int expected = x >= 50 && x < 60 ? (x - 50) * 10 : 0;  // u steps 100/10
        EXPECT_EQ(pixel(x, 30), expected) << x;
    }
}

TEST_F(TriangleTest, ClippedRowsAndColumnsKeepTheirTextureCoordinates) {
    texture_base = textures().mixed.data();
    triangle_mode = 0;
    // The same triangle 50 rows lower (unclipped) and 120 columns further
    // right: the visible part of the clipped one must be an exact copy.
    const Vertex a{-80, -50, 3, 9}, b{190, -50, 250, 17}, c{40, 10, 40, 200};
    set_triangle(a, b, c);
    draw_triangle();
    const std::vector<uint8_t> clipped = screen_copy();
    EXPECT_EQ(lit_rows(), std::make_pair(0, 9));

    reset_screen();
    set_triangle({a.x + 120, a.y + 50, a.u, a.v}, {b.x + 120, b.y + 50, b.u, b.v},
                 {c.x + 120, c.y + 50, c.u, c.v});
    draw_triangle();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < screen_width - 120; ++x)
            ASSERT_EQ(clipped[y * screen_width + x], pixel(x + 120, y + 50)) << x << "," << y;
}

TEST_F(TriangleTest, RowsAboveTheScreenAreSteppedAsIfDrawn) {
    // Vertices on rows -50, -50 and 10. On row 0 the long edge (x 0) carries
    // v = 50 and u = 0; the short edge has come down to x 33, u 33.
    const Vertex a{0, -50, 0, 0}, b{200, -50, 200, 0}, c{0, 10, 0, 60};
    for (const uint8_t* tex : {textures().u.data(), textures().v.data()}) {
        reset_screen();
        texture_base = tex;
        triangle_mode = 0;
        set_triangle(a, b, c);
        draw_triangle();
        for (int x = 0; x < 33; ++x)
            EXPECT_EQ(pixel(x, 0), tex == textures().u.data() ? x : 50) << x;
        EXPECT_EQ(pixel(33, 0), 0);
    }
    EXPECT_EQ(lit_rows(), std::make_pair(0, 9));
}

TEST_F(TriangleTest, ZeroAndOneWideSpansDrawOnePixel) {
    texture_base = textures().u.data();
    triangle_mode = 0;
    // A vertical sliver: width 0 on both rows; each draws its start pixel with
    // the long edge's u (5 on row 10, 5 + 195/2 on row 11).
    set_triangle({10, 10, 5, 0}, {10, 10, 100, 0}, {10, 12, 200, 0});
    draw_triangle();
    EXPECT_EQ(pixel(10, 10), 5);
    EXPECT_EQ(pixel(10, 11), 102);
    EXPECT_EQ(lit_count(), 2);

    // Width 1 on row 10 (columns 10 up to 11), width 0 on row 11.
    reset_screen();
    triangle_mode = 1;
    texture_base = textures().ones.data();
    set_triangle({10, 10, 0, 0}, {11, 10, 0, 0}, {10, 12, 0, 0});
    draw_triangle();
    EXPECT_EQ(pixel(10, 10), 1);
    EXPECT_EQ(pixel(10, 11), 1);
    EXPECT_EQ(lit_count(), 2);
}

TEST_F(TriangleTest, StoreAndAddModes) {
    static std::array<uint8_t, 65536> texels;
    texels.fill(200);
    texture_base = texels.data();
    struct Case {
        uint8_t mode, under, expected;
    } cases[] = {{0, 100, 200}, {1, 100, 255}, {2, 100, 255}, {1, 30, 230}, {0, 255, 200}};
    for (const Case& c : cases) {
        std::memset(work_screen, c.under, screen_size);
        triangle_mode = c.mode;
        set_triangle({10, 10, 0, 0}, {20, 10, 0, 0}, {10, 20, 0, 0});
        draw_triangle();
        EXPECT_EQ(pixel(12, 12), c.expected) << int(c.mode);
        EXPECT_EQ(pixel(30, 30), c.under);  // outside the triangle
    }
}

TEST_F(TriangleTest, TextureCoordinatesInterpolateTheDirectWay) {
    texture_base = textures().u.data();
    triangle_mode = 0;
    // u runs from 0 to 255 over 256 columns: through 128, never across the wrap.
    set_triangle({0, 0, 0, 0}, {256, 0, 255, 0}, {0, 5, 0, 0});
    draw_triangle();
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(128, 0), 127);
    EXPECT_EQ(pixel(255, 0), 254);
    for (int x = 1; x < 256; ++x) EXPECT_GE(pixel(x, 0), pixel(x - 1, 0)) << x;
    // Down an edge: v from 255 at row 0 to 0 at row 100 on the left edge.
    reset_screen();
    texture_base = textures().v.data();
    set_triangle({0, 0, 0, 255}, {100, 0, 0, 255}, {0, 100, 0, 0});
    draw_triangle();
    EXPECT_EQ(pixel(0, 0), 255);
    EXPECT_EQ(pixel(0, 50), 127);  // 255 - 50 * 2.55, truncated step
    for (int y = 1; y < 100; ++y) EXPECT_LE(pixel(0, y), pixel(0, y - 1)) << y;
}

// Two triangles over one shared edge leave no gap: every row of their union is
// one unbroken run. (They may both draw a pixel where one span has width 0.)
TEST_F(TriangleTest, SharedEdgesLeaveNoGap) {
    const std::array<Vertex, 4> quads[] = {
        {{{13, 7, 0, 0}, {250, 40, 0, 0}, {200, 190, 0, 0}, {5, 150, 0, 0}}},
        {{{160, -30, 0, 0}, {330, 100, 0, 0}, {150, 240, 0, 0}, {-20, 90, 0, 0}}},
        {{{100, 20, 0, 0}, {101, 21, 0, 0}, {300, 180, 0, 0}, {99, 190, 0, 0}}},
        {{{30, 100, 0, 0}, {290, 95, 0, 0}, {280, 110, 0, 0}, {20, 104, 0, 0}}},
    };
    for (const auto& q : quads) {
        reset_screen();
        set_triangle(q[0], q[1], q[2]);
        draw_triangle();
        set_triangle(q[0], q[3], q[2]);
        draw_triangle();
        int rows = 0;
        for (int y = 0; y < screen_height; ++y) {
            int runs = 0;
            for (int x = 0; x < screen_width; ++x)
                if (pixel(x, y) && (x == 0 || !pixel(x - 1, y))) ++runs;
            EXPECT_LE(runs, 1) << "row " << y << " of quad starting " << q[0].x << "," << q[0].y;
            rows += runs;
        }
        EXPECT_GT(rows, 0);
    }
}

}  // namespace
}  // namespace ag
