// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "render3d/screen_probe.h"

#include <array>
#include <cstring>
#include <vector>

#include "assets/asset_block.h"
#include "render3d/mesh_objects.h"
#include "render3d/point.h"
#include "render3d/triangle.h"
#include "runtime/screen.h"

namespace ag {
namespace {

// A small model built in the test, in the decoded layout.
struct FixtureMesh {
    struct Vec {
        int32_t x, y, z;
    };
    std::vector<int32_t> vx, vy, vz, nx, ny, nz, fx, fy, fz;
    std::vector<uint32_t> faces;
    MeshModel model{};

    void vertex(Vec p, Vec n) {
        vx.push_back(p.x), vy.push_back(p.y), vz.push_back(p.z);
        nx.push_back(n.x), ny.push_back(n.y), nz.push_back(n.z);
    }
    void face(uint32_t a, uint32_t b, uint32_t c, Vec n) {
        faces.insert(faces.end(), {a, b, c});
        fx.push_back(n.x), fy.push_back(n.y), fz.push_back(n.z);
    }
    const MeshModel* finish() {
        model = MeshModel{static_cast<uint32_t>(vx.size()), static_cast<uint32_t>(fx.size()),
                          vx.data(), nx.data(), fx.data(), vy.data(), ny.data(), fy.data(),
                          vz.data(), nz.data(), fz.data(), faces.data()};
        return &model;
    }
};

// Texel = u (or v).
struct Textures {
    std::array<uint8_t, 65536> u{}, v{};
    Textures() {
        for (int i = 0; i < 65536; ++i) u[i] = static_cast<uint8_t>(i), v[i] = static_cast<uint8_t>(i >> 8);
    }
};
const Textures& textures() {
    static const Textures t;
    return t;
}

using test::pixel;
using test::lit_count;

class MeshObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_screen();
        reset_point_registers();
        reset_triangle();
        reset_mesh_objects();
        object_assets.env_texture = textures().u.data();
        triangle_mode = 0;
    }
};

// One face around the screen centre at depth D = depth_offset (turned to the
// viewer when its normal's dot with (X0, Y0, D0) is not negative).
TEST_F(MeshObjectsTest, FacingTestKeepsEdgeOnFaces) {
    const struct {
        int32_t first_x;  // X of the face's first vertex
        bool drawn;
    } cases[] = {{-1, false}, {0, true}, {1, true}};
    for (const auto& c : cases) {
        reset_screen();
        FixtureMesh m;
        m.vertex({c.first_x, -3000, 0}, {0, 0, 0});
        m.vertex({3000, 3000, 0}, {0, 0, 0});
        m.vertex({-3000, 3000, 0}, {0, 0, 0});
        m.face(0, 1, 2, {6554, 0, 0});  // dot = 6554 * X0
        object_assets.star = m.finish();
        point_registers.depth_offset = 5000;
        draw_star_object();
        EXPECT_EQ(visible_face_count, c.drawn ? 1u : 0u) << c.first_x;
        EXPECT_EQ(lit_count() > 0, c.drawn) << c.first_x;
    }
}

TEST_F(MeshObjectsTest, ObjectSettingsAndEnvironmentTexcoords) {
    FixtureMesh m;
    // Zero normals sample the middle of the quarter: u = 64 + base.
    m.vertex({0, -3000, 0}, {0, 0, 0});
    m.vertex({3000, 3000, 0}, {0, 0, 0});
    m.vertex({-3000, 3000, 0}, {0, 0, 0});
    m.face(0, 1, 2, {0, 0, 6554});
    object_assets.star = object_assets.cube_frame = object_assets.spiked_ball = m.finish();
    point_registers.depth_offset = 5000;
    point_registers.screen_offset_x = 33;
    struct Case {
        void (*draw)();
        const uint8_t* texture;
        int expected;
    } cases[] = {
        {draw_star_object, textures().u.data(), 64},          // u base 0
        {draw_star_object, textures().v.data(), 64 + 128},    // v base 128
        {draw_cube_frame_object, textures().u.data(), 192},   // u base 128
        {draw_spiked_ball_object, textures().v.data(), 64},   // v base 0
    };
    for (const Case& c : cases) {
        reset_screen();
        object_assets.env_texture = c.texture;
        c.draw();
        EXPECT_EQ(texcoord_depth, 25000);
        EXPECT_EQ(texture_base, c.texture);
        EXPECT_EQ(point_registers.screen_offset_x, 0);
        EXPECT_EQ(point_registers.screen_offset_y, 0);
        EXPECT_EQ(pixel(160, 110), c.expected);
    }
}

// Two faces over the same pixels, drawn in store mode: the one drawn last
// shows. Their texture columns tell them apart (zero normals: u 64;
// normals (6554, 0, 0): u 97).
TEST_F(MeshObjectsTest, PaintersOrderFarthestFirstAndLaterListedFirstOnTies) {
    const struct {
        int32_t z0, z1;  // depth of face 0 and face 1
        int shown;
    } cases[] = {
        {0, 0, 64},       // equal keys: face 1 drawn first, face 0 on top
        {0, 500, 64},     // face 1 farther: drawn first
        {500, 0, 97},     // face 0 farther: face 1 on top
    };
    for (const auto& c : cases) {
        reset_screen();
        FixtureMesh m;
        const int32_t z[2] = {c.z0, c.z1};
        for (int k = 0; k < 2; ++k) {
            const FixtureMesh::Vec n = k == 0 ? FixtureMesh::Vec{0, 0, 0} : FixtureMesh::Vec{6554, 0, 0};
            m.vertex({0, -3000, z[k]}, n);
            m.vertex({3000, 3000, z[k]}, n);
            m.vertex({-3000, 3000, z[k]}, n);
        }
        // Face 1's normal faces away along X but its first vertex has X 0:
        // edge-on, so it is kept.
        m.face(0, 1, 2, {0, 0, 6554});
        m.face(3, 4, 5, {6554, 0, 0});
        object_assets.star = m.finish();
        point_registers.depth_offset = 5000;
        draw_star_object();
        EXPECT_EQ(visible_face_count, 2u);
        EXPECT_EQ(pixel(160, 110), c.shown) << c.z0 << " " << c.z1;
    }
}

TEST_F(MeshObjectsTest, ModelTurnedFullyAwayDrawsNothing) {
    FixtureMesh m;
    m.vertex({0, -3000, 0}, {0, 0, 0});
    m.vertex({3000, 3000, 0}, {0, 0, 0});
    m.vertex({-3000, 3000, 0}, {0, 0, 0});
    m.face(0, 1, 2, {0, 0, 6554});
    m.face(2, 1, 0, {0, 0, 6554});
    object_assets.star = m.finish();
    point_registers.depth_offset = 5000;
    draw_star_object();
    EXPECT_EQ(visible_face_count, 2u);
    reset_screen();
    point_registers.angle_y = 128;  // every normal now points at the eye
    draw_star_object();
    EXPECT_EQ(visible_face_count, 0u);
    EXPECT_EQ(lit_count(), 0);
}

TEST_F(MeshObjectsTest, ModelsBeyondTheCapacitiesAreNotDrawn) {
    FixtureMesh m;
    for (uint32_t i = 0; i <= mesh_vertex_capacity; ++i) m.vertex({0, 0, 0}, {0, 0, 0});
    m.face(0, 1, 2, {0, 0, 0});
    m.face(0, 1, 5000, {0, 0, 0});  // an index outside the model
    object_assets.star = m.finish();
    draw_star_object();
    EXPECT_EQ(visible_face_count, 0u);
    m.vx.resize(mesh_vertex_capacity), m.vy.resize(mesh_vertex_capacity), m.vz.resize(mesh_vertex_capacity);
    m.nx.resize(mesh_vertex_capacity), m.ny.resize(mesh_vertex_capacity), m.nz.resize(mesh_vertex_capacity);
    object_assets.star = m.finish();
    draw_star_object();
    EXPECT_EQ(visible_face_count, 1u);  // the malformed face is skipped
}

// The embedded models at their scene distances: with normals no longer than
// 6554 every texture coordinate stays in 29..98 of its quarter.
TEST_F(MeshObjectsTest, EmbeddedModelsSampleTheMiddleOfTheirQuarter) {
    struct Case {
        void (*draw)();
        const MeshModel& model;
        int32_t depth;
        const uint8_t* texture;
        int base;
    } cases[] = {
        {draw_star_object, star_mesh_model(), 40000, textures().u.data(), 0},
        {draw_star_object, star_mesh_model(), 40000, textures().v.data(), 128},
        {draw_cube_frame_object, cube_frame_mesh_model(), 30000, textures().u.data(), 128},
        {draw_spiked_ball_object, spiked_ball_mesh_model(), 30000, textures().v.data(), 0},
    };
    for (const Case& c : cases) {
        for (int32_t angle : {0, 37, 100, 201}) {
            reset_screen();
            object_assets.env_texture = c.texture;
            point_registers.angle_x = angle;
            point_registers.angle_y = (angle * 3) & 255;
            point_registers.angle_z = (angle * 7) & 255;
            point_registers.depth_offset = c.depth;
            std::memset(work_screen, 1, screen_size);
            c.draw();
            EXPECT_GT(visible_face_count, 0u);
            EXPECT_LT(visible_face_count, c.model.face_count);
            int drawn = 0;
            for (int i = 0; i < screen_size; ++i) {
                if (work_screen[i] == 1) continue;
                ++drawn;
                ASSERT_GE(work_screen[i], c.base + 29) << angle;
                ASSERT_LE(work_screen[i], c.base + 98) << angle;
            }
            EXPECT_GT(drawn, 500) << angle;
        }
    }
}

}  // namespace
}  // namespace ag
