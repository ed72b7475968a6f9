// SPDX-License-Identifier: MIT
#include "render3d/mesh_objects.h"

#include <cstring>

#include "render3d/fixed.h"
#include "render3d/point.h"
#include "render3d/triangle.h"
#include "host/machine/state_registry.h"

namespace ag {

ObjectAssets object_assets;
const MeshModel* current_mesh = nullptr;
uint32_t visible_face_count = 0;

namespace {

// Per-vertex results of transform_mesh.
struct VertexWork {
    int32_t column[mesh_vertex_capacity];
    int32_t row[mesh_vertex_capacity];
    int32_t x[mesh_vertex_capacity];  // turned position
    int32_t y[mesh_vertex_capacity];
    int32_t depth[mesh_vertex_capacity];  // view_depth
    int32_t normal_x[mesh_vertex_capacity];
    int32_t normal_y[mesh_vertex_capacity];
    int32_t normal_z[mesh_vertex_capacity];
};
// Per-face turned normals.
struct FaceWork {
    int32_t normal_x[mesh_face_capacity];
    int32_t normal_y[mesh_face_capacity];
    int32_t normal_z[mesh_face_capacity];
};
// The visible faces (their vertex indices), their depth keys and the drawing
// order (positions in the visible list, by ascending key).
struct VisibleWork {
    uint32_t vertices[mesh_face_capacity][3];
    int32_t key[mesh_face_capacity];
    uint16_t order[mesh_face_capacity];
    uint16_t scratch[mesh_face_capacity];
};

VertexWork vertex_work;
FaceWork face_work;
VisibleWork visible_work;

bool fits(const MeshModel* m) {
    return m && m->vertex_count <= mesh_vertex_capacity && m->face_count <= mesh_face_capacity;
}

// The turned vector is read back from point_x, point_y, point_z.
inline void turn_vector(int32_t x, int32_t y, int32_t z) {
    PointRegisters& r = point_registers;
    r.point_x = x;
    r.point_y = y;
    r.point_z = z;
    rotate_z();
    rotate_x();
    rotate_y();
}

// Stable sort of positions 0..n-1 by ascending signed key: four byte-wide
// counting passes over the key with its sign bit flipped.
void sort_by_key(uint32_t n) {
    VisibleWork& w = visible_work;
    uint16_t* from = w.order;
    uint16_t* to = w.scratch;
    for (uint32_t i = 0; i < n; ++i) from[i] = static_cast<uint16_t>(i);
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t start[257] = {};
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t k = static_cast<uint32_t>(w.key[from[i]]) ^ 0x80000000u;
            ++start[((k >> shift) & 255u) + 1];
        }
        for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t k = static_cast<uint32_t>(w.key[from[i]]) ^ 0x80000000u;
            to[start[(k >> shift) & 255u]++] = from[i];
        }
        std::swap(from, to);
    }
    // Four passes: the result is back in w.order.
}

void draw_object(const MeshModel* mesh, uint8_t base_u, uint8_t base_v) {
    PointRegisters& r = point_registers;
    texcoord_depth = 25000;
    texture_base = object_assets.env_texture ? object_assets.env_texture : asset_block.env_texture;
    r.screen_offset_x = 0;
    r.screen_offset_y = 0;
    texcoord_base_u = base_u;
    texcoord_base_v = base_v;
    current_mesh = mesh;
    transform_mesh();
}

}  // namespace

void transform_mesh() {
    visible_face_count = 0;
    const MeshModel* m = current_mesh;
    if (!fits(m)) return;
    PointRegisters& r = point_registers;
    VertexWork& v = vertex_work;
    for (uint32_t i = 0; i < m->vertex_count; ++i) {
        turn_vector(m->vertex_x[i], m->vertex_y[i], m->vertex_z[i]);
        project_point();
        v.column[i] = r.projected_x;
        v.row[i] = r.projected_y;
        v.x[i] = r.point_x;
        v.y[i] = r.point_y;
        v.depth[i] = r.view_depth;
        turn_vector(m->vertex_normal_x[i], m->vertex_normal_y[i], m->vertex_normal_z[i]);
        v.normal_x[i] = r.point_x;
        v.normal_y[i] = r.point_y;
        v.normal_z[i] = r.point_z;
    }
    FaceWork& f = face_work;
    for (uint32_t i = 0; i < m->face_count; ++i) {
        turn_vector(m->face_normal_x[i], m->face_normal_y[i], m->face_normal_z[i]);
        f.normal_x[i] = r.point_x;
        f.normal_y[i] = r.point_y;
        f.normal_z[i] = r.point_z;
    }
    draw_mesh();
}

void draw_mesh() {
    visible_face_count = 0;
    const MeshModel* m = current_mesh;
    if (!fits(m)) return;
    const VertexWork& v = vertex_work;
    const FaceWork& f = face_work;
    VisibleWork& w = visible_work;

    // A face is kept when its turned normal (pointing into the solid) does not
    // point back towards the eye: n . (X0, Y0, D0) >= 0 at its first vertex.
    uint32_t n = 0;
    for (uint32_t face = 0; face < m->face_count; ++face) {
        const uint32_t* idx = m->faces + 3 * face;
        if (idx[0] >= m->vertex_count || idx[1] >= m->vertex_count || idx[2] >= m->vertex_count)
            continue;  // a malformed face is never drawn
        const uint32_t i0 = idx[0];
        const int32_t dot = fixed::add(fixed::add(fixed::mul(f.normal_x[face], v.x[i0]),
                                                  fixed::mul(f.normal_y[face], v.y[i0])),
                                       fixed::mul(f.normal_z[face], v.depth[i0]));
        if (dot < 0) continue;
        w.vertices[n][0] = idx[0];
        w.vertices[n][1] = idx[1];
        w.vertices[n][2] = idx[2];
        w.key[n] = fixed::add(fixed::add(v.depth[idx[0]], v.depth[idx[1]]), v.depth[idx[2]]);
        ++n;
    }
    visible_face_count = n;
    if (n == 0) return;
    sort_by_key(n);

    // Painter's order: the largest key (farthest) first; among equal keys the
    // later-listed face first.
    PointRegisters& r = point_registers;
    TriangleParams& t = triangle_params;
    for (uint32_t k = n; k-- > 0;) {
        const uint32_t* idx = w.vertices[w.order[k]];
        for (int j = 0; j < 3; ++j) {
            const uint32_t i = idx[j];
            t.tri_x[j] = v.column[i];
            t.tri_y[j] = v.row[i];
            r.point_x = v.normal_x[i];
            r.point_y = v.normal_y[i];
            r.point_z = v.normal_z[i];
            project_texcoord();
            t.tri_u[j] = static_cast<uint8_t>(r.projected_x);
            t.tri_v[j] = static_cast<uint8_t>(r.projected_y);
        }
        draw_triangle();
    }
}

void draw_star_object() {
    draw_object(object_assets.star ? object_assets.star : &star_mesh_model(), 0, 128);
}

void draw_cube_frame_object() {
    draw_object(object_assets.cube_frame ? object_assets.cube_frame : &cube_frame_mesh_model(),
                128, 0);
}

void draw_spiked_ball_object() {
    draw_object(object_assets.spiked_ball ? object_assets.spiked_ball : &spiked_ball_mesh_model(),
                128, 0);
}

void reset_mesh_objects() {
    object_assets = ObjectAssets{};
    current_mesh = nullptr;
    visible_face_count = 0;
    std::memset(&vertex_work, 0, sizeof vertex_work);
    std::memset(&face_work, 0, sizeof face_work);
    std::memset(&visible_work, 0, sizeof visible_work);
    // Decode the embedded models now rather than on the first frame that
    // shows them.
    star_mesh_model();
    cube_frame_mesh_model();
    spiked_ball_mesh_model();
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

// object_assets is a test's way to draw other models; the show leaves it
// empty, and it is not state of the show.
const host::StateRegistration mesh_objects_state{StateEntry{
    .order = 310,
    .name = "mesh_objects",
    .reset = reset_mesh_objects,
    .transfer =
        [](StateIo& io) {
            // Only a model the object routines draw: its counts and tables
            // are used as they are.
            io.ptr(current_mesh,
                   [](const MeshModel* m) {
                       return !m || m == &star_mesh_model() || m == &cube_frame_mesh_model() ||
                              m == &spiked_ball_mesh_model() || m == object_assets.star ||
                              m == object_assets.cube_frame || m == object_assets.spiked_ball;
                   },
                   "mesh");
            io.in_range(visible_face_count, 0u, mesh_face_capacity, "face count");
        },
    .memory =
        [](std::vector<MemoryRange>& out) {
            out.push_back(MemoryRange{reinterpret_cast<uint8_t*>(&vertex_work), sizeof vertex_work});
            out.push_back(MemoryRange{reinterpret_cast<uint8_t*>(&face_work), sizeof face_work});
            out.push_back(MemoryRange{reinterpret_cast<uint8_t*>(&visible_work), sizeof visible_work});
        },
}};

}  // namespace

}  // namespace ag
