// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "assets/asset_block.h"

namespace ag {
namespace {

// Works in doubles so that cross products and lengths of the int32 mesh coordinates cannot
// overflow or truncate.
struct Vec {
    double x, y, z;
    Vec operator-(const Vec& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec operator+(const Vec& o) const { return {x + o.x, y + o.y, z + o.z}; }
    double dot(const Vec& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec cross(const Vec& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    double length() const { return std::sqrt(dot(*this)); }
};

// MeshModel keeps each coordinate in its own array, so a vertex is assembled from the same index
// in all three.
Vec vertex(const MeshModel& m, uint32_t i) {
    return {double(m.vertex_x[i]), double(m.vertex_y[i]), double(m.vertex_z[i])};
}
Vec vertex_normal(const MeshModel& m, uint32_t i) {
    return {double(m.vertex_normal_x[i]), double(m.vertex_normal_y[i]),
            double(m.vertex_normal_z[i])};
}
Vec face_normal(const MeshModel& m, uint32_t f) {
    return {double(m.face_normal_x[f]), double(m.face_normal_y[f]), double(m.face_normal_z[f])};
}

// The expected shape of one model: the accessors return its parsed form and its raw bytes, and
// spare counts unused vertices that must sit at the end of the vertex list.
struct MeshCase {
    const char* name;
    const MeshModel& (*model)();
    std::span<const uint8_t> (*bytes)();
    uint32_t vertices;
    uint32_t faces;
    uint32_t spare;  // trailing vertices that belong to no face
};

const MeshCase cases[] = {
    {"star", star_mesh_model, star_mesh_bytes, 150, 260, 10},
    {"spiked ball", spiked_ball_mesh_model, spiked_ball_mesh_bytes, 306, 568, 20},
    {"cube frame", cube_frame_mesh_model, cube_frame_mesh_bytes, 56, 96, 16},
};

class MeshTest : public ::testing::TestWithParam<MeshCase> {};

// The raw layout is two uint32 counts, then three groups of 2V+F int32 values, then 3F face
// indices. For the star, V=150 and F=260 give 4 * (2 + 3*560 + 780) = 9848 bytes. memcpy reads the
// counts in host byte order.
TEST_P(MeshTest, RecordHasItsCountsAndSize) {
    const MeshCase& c = GetParam();
    const MeshModel& m = c.model();
    EXPECT_EQ(m.vertex_count, c.vertices);
    EXPECT_EQ(m.face_count, c.faces);
    auto bytes = c.bytes();
    ASSERT_EQ(bytes.size(), 4 * (2 + 3 * (2 * c.vertices + c.faces) + 3 * c.faces));
    uint32_t v, f;
    std::memcpy(&v, bytes.data(), 4);
    std::memcpy(&f, bytes.data() + 4, 4);
    EXPECT_EQ(v, c.vertices);
    EXPECT_EQ(f, c.faces);
    // The first face index sits right after the three coordinate groups.
    uint32_t first_index;
    std::memcpy(&first_index, bytes.data() + 4 * (2 + 3 * (2 * c.vertices + c.faces)), 4);
    EXPECT_EQ(first_index, m.faces[0]);
}

// The ASSERT_LT stops the test before an out-of-range index could write past the end of uses.
// Every vertex before the spare tail must be used by some face, and every spare vertex must be
// used by none and have a zero-length normal.
TEST_P(MeshTest, SpareVerticesComeLastWithZeroNormals) {
    const MeshCase& c = GetParam();
    const MeshModel& m = c.model();
    std::vector<int> uses(m.vertex_count, 0);
    for (uint32_t i = 0; i < 3 * m.face_count; ++i) {
        ASSERT_LT(m.faces[i], m.vertex_count);
        ++uses[m.faces[i]];
    }
    const uint32_t used = m.vertex_count - c.spare;
    for (uint32_t i = 0; i < m.vertex_count; ++i) {
        if (i < used) {
            EXPECT_GT(uses[i], 0) << c.name << " vertex " << i;
        } else {
            EXPECT_EQ(uses[i], 0) << c.name << " vertex " << i;
            EXPECT_EQ(vertex_normal(m, i).length(), 0.0) << c.name << " vertex " << i;
        }
    }
}

// A face normal must have length 6554, give or take 2. Its direction must match (c - a) x (b - a)
// to a cosine above 0.9999, which ties the sign of the normal to the stored vertex order.
TEST_P(MeshTest, FaceNormalsHaveUnitLengthAlongTheStoredWinding) {
    const MeshCase& c = GetParam();
    const MeshModel& m = c.model();
    for (uint32_t f = 0; f < m.face_count; ++f) {
        Vec a = vertex(m, m.faces[3 * f]), b = vertex(m, m.faces[3 * f + 1]),
            cc = vertex(m, m.faces[3 * f + 2]);
        Vec n = face_normal(m, f);
        Vec dir = (cc - a).cross(b - a);
        EXPECT_NEAR(n.length(), 6554.0, 2.0) << c.name << " face " << f;
        EXPECT_GT(n.dot(dir) / (n.length() * dir.length()), 0.9999) << c.name << " face " << f;
    }
}

// Accumulates every face's normal onto each of its three vertices. Each used vertex's normal must
// then equal the plain mean of those face normals within 1 per component, with length at most
// 6555. Spare vertices have a count of 0 and are skipped.
TEST_P(MeshTest, VertexNormalsAverageTheirFaces) {
    const MeshCase& c = GetParam();
    const MeshModel& m = c.model();
    std::vector<Vec> sum(m.vertex_count, Vec{0, 0, 0});
    std::vector<int> count(m.vertex_count, 0);
    for (uint32_t f = 0; f < m.face_count; ++f)
        for (int k = 0; k < 3; ++k) {
            uint32_t i = m.faces[3 * f + k];
            sum[i] = sum[i] + face_normal(m, f);
            ++count[i];
        }
    for (uint32_t i = 0; i < m.vertex_count; ++i) {
        if (!count[i]) continue;
        Vec n = vertex_normal(m, i);
        EXPECT_NEAR(n.x, sum[i].x / count[i], 1.0) << c.name << " vertex " << i;
        EXPECT_NEAR(n.y, sum[i].y / count[i], 1.0) << c.name << " vertex " << i;
        EXPECT_NEAR(n.z, sum[i].z / count[i], 1.0) << c.name << " vertex " << i;
        EXPECT_LE(n.length(), 6555.0) << c.name << " vertex " << i;
    }
}

// Counts each directed edge a to b across all faces. A count above 1 means two faces run an edge
// the same way. A missing reverse edge means the surface has a hole.
TEST_P(MeshTest, SurfaceIsClosedConsistentlyWoundAndNormalsPointIn) {
    const MeshCase& c = GetParam();
    const MeshModel& m = c.model();
    // Closed and consistently wound: every directed edge occurs once, and so does its
    // reverse, in the neighbouring face.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (uint32_t f = 0; f < m.face_count; ++f)
        for (int k = 0; k < 3; ++k) ++edges[{m.faces[3 * f + k], m.faces[3 * f + (k + 1) % 3]}];
    for (const auto& [e, n] : edges) {
        EXPECT_EQ(n, 1) << c.name << " edge " << e.first << "-" << e.second;
        auto back = edges.find({e.second, e.first});
        EXPECT_TRUE(back != edges.end() && back->second == 1)
            << c.name << " edge " << e.first << "-" << e.second << " is open";
    }
    // Into the solid: by the divergence theorem the flux of the position field through
    // the surface, taken with the stored normals, is minus three times the volume.
    double flux = 0;
    // Sums the area times the centroid dotted with the normal scaled down by 6554 to unit length.
    // A negative total means the stored normals face inward.
    for (uint32_t f = 0; f < m.face_count; ++f) {
        Vec a = vertex(m, m.faces[3 * f]), b = vertex(m, m.faces[3 * f + 1]),
            cc = vertex(m, m.faces[3 * f + 2]);
        double area = 0.5 * (b - a).cross(cc - a).length();
        Vec centre{(a.x + b.x + cc.x) / 3, (a.y + b.y + cc.y) / 3, (a.z + b.z + cc.z) / 3};
        flux += area * centre.dot(face_normal(m, f)) / 6554.0;
    }
    EXPECT_LT(flux, 0.0) << c.name;
}

// The name callback replaces spaces with underscores, since test names allow only letters, digits
// and underscores. For example, "spiked ball" becomes spiked_ball.
INSTANTIATE_TEST_SUITE_P(Models, MeshTest, ::testing::ValuesIn(cases),
                         [](const auto& info) {
                             std::string s = info.param.name;
                             for (auto& ch : s)
                                 if (ch == ' ') ch = '_';
                             return s;
                         });

// The largest distance of any vertex from the origin, spare vertices included; an empty model
// gives 0.
double farthest(const MeshModel& m) {
    double r = 0;
    for (uint32_t i = 0; i < m.vertex_count; ++i) r = std::max(r, vertex(m, i).length());
    return r;
}

TEST(MeshShapes, CubeFrameStartsAsGivenAndUsesTheUnitAndTheBeamThickness) {
    const MeshModel& m = cube_frame_mesh_model();
    const int32_t first[4][3] = {
        {-6554, -6554, -6554}, {-6554, -6554, 6554}, {6554, -6554, -6554}, {6554, -6554, 6554}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.vertex_x[i], first[i][0]) << i;
        EXPECT_EQ(m.vertex_y[i], first[i][1]) << i;
        EXPECT_EQ(m.vertex_z[i], first[i][2]) << i;
    }
    EXPECT_EQ(m.faces[0], 26u);
    EXPECT_EQ(m.faces[1], 3u);
    EXPECT_EQ(m.faces[2], 24u);
    EXPECT_EQ(m.vertex_x[26], 5571);
    EXPECT_EQ(m.vertex_y[26], -6554);
    EXPECT_EQ(m.vertex_z[26], 5571);
    EXPECT_EQ(m.vertex_x[24], -5571);
    EXPECT_EQ(m.vertex_z[24], 5571);
    EXPECT_EQ(m.face_normal_x[0], 0);
    EXPECT_EQ(m.face_normal_y[0], 6554);
    EXPECT_EQ(m.face_normal_z[0], 0);
    // The first 40 vertices may only use the outer value 6554 or the beam's inner value 5571 on
    // each axis, with either sign.
    for (uint32_t i = 0; i < 40; ++i)
        for (int32_t v : {m.vertex_x[i], m.vertex_y[i], m.vertex_z[i]})
            EXPECT_TRUE(v == 6554 || v == -6554 || v == 5571 || v == -5571) << i;
}

TEST(MeshShapes, StarLiesInTheYZPlaneWithItsHoleAndTips) {
    const MeshModel& m = star_mesh_model();
    // The min and max start at 0, so these checks also need the x range to reach 0 from both
    // sides. The loop leaves out the 10 spare vertices.
    int32_t min_x = 0, max_x = 0;
    double hole = 1e9;
    for (uint32_t i = 0; i < m.vertex_count - 10; ++i) {
        min_x = std::min(min_x, m.vertex_x[i]);
        max_x = std::max(max_x, m.vertex_x[i]);
        hole = std::min(hole, std::hypot(double(m.vertex_y[i]), double(m.vertex_z[i])));
    }
    EXPECT_EQ(min_x, -3277);
    EXPECT_EQ(max_x, 3277);
    EXPECT_NEAR(hole, 5095.0, 2.0);  // the middle of a hole edge: 6298 * cos 36 degrees
    double r = farthest(m);
    EXPECT_GE(r, 27659.0);
    EXPECT_LE(r, 30277.0);
    // Five tips, 72 degrees apart, each at least 27659 from the centre.
    int tips = 0;
    // The tip and corner counts run over every vertex, spare ones included, and require at least 5
    // rather than exactly 5.
    for (uint32_t i = 0; i < m.vertex_count; ++i)
        if (vertex(m, i).length() > 27600) ++tips;
    EXPECT_GE(tips, 5);
    // Hole corners at 6298.
    int corners = 0;
    for (uint32_t i = 0; i < m.vertex_count; ++i)
        if (std::abs(vertex(m, i).length() - 6298.0) < 1.0) ++corners;
    EXPECT_GE(corners, 5);
}

TEST(MeshShapes, SpikedBallHasFiveSpikesOnItsBall) {
    const MeshModel& m = spiked_ball_mesh_model();
    int on_ball = 0, spikes = 0, polar = 0;
    // Only the 286 face vertices are checked. Exactly 5 of them lie beyond 12000, each within
    // 12722..12819 and 2 of them at |z| = 12723. All 281 others sit at radius 6451 within 2.
    for (uint32_t i = 0; i < m.vertex_count - 20; ++i) {
        double r = vertex(m, i).length();
        if (std::abs(r - 6451.0) < 2.0) ++on_ball;
        if (r > 12000) {
            ++spikes;
            EXPECT_GE(r, 12722.0) << i;
            EXPECT_LE(r, 12819.0) << i;
            if (std::abs(m.vertex_z[i]) == 12723) ++polar;
        }
    }
    EXPECT_EQ(spikes, 5);
    EXPECT_EQ(polar, 2);
    EXPECT_EQ(on_ball, 286 - 5);
}

}  // namespace
}  // namespace ag
