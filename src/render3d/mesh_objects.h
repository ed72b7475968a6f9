// SPDX-License-Identifier: MIT
// Solid models drawn with environment mapping: every vertex is turned and
// projected, faces turned away are dropped, the rest are painted back to
// front with texture coordinates taken from the turned vertex normals.
#pragma once
#include <cstdint>

#include "assets/asset_block.h"

namespace ag {

// The models and the texture the object routines draw with. A null entry
// stands for the embedded one (the models of the asset block and its
// env_texture); tests point them at their own.
struct ObjectAssets {
    const MeshModel* star = nullptr;
    const MeshModel* cube_frame = nullptr;
    const MeshModel* spiked_ball = nullptr;
    const uint8_t* env_texture = nullptr;
};
extern ObjectAssets object_assets;

// The model that transform_mesh and draw_mesh work on.
extern const MeshModel* current_mesh;

constexpr uint32_t mesh_vertex_capacity = 1000;
constexpr uint32_t mesh_face_capacity = 1000;

// Faces that passed the facing test in the last draw_mesh.
extern uint32_t visible_face_count;

// Each sets texcoord_depth 25000, texture_base to the environment texture,
// both screen offsets to 0, its texture quarter and its model, then calls
// transform_mesh. The caller sets triangle_mode and depth_offset; the
// angles are the point pipeline's.
void draw_star_object();         // texture quarter: u base 0, v base 128
void draw_cube_frame_object();   // the sphere: u base 128, v base 0
void draw_spiked_ball_object();  // the sphere: u base 128, v base 0

// Turns and projects current_mesh (rotations Z, X, Y), turns its vertex and
// face normals, then calls draw_mesh. A model larger than the capacities is
// not drawn.
void transform_mesh();
// Culls, sorts and draws the faces transform_mesh prepared.
void draw_mesh();

void reset_mesh_objects();

}  // namespace ag
