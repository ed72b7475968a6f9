// SPDX-License-Identifier: MIT
// The program's embedded data as it carries it at run time.
//
// AssetBlock is the one mutable block of raw byte arrays that the effects read: the
// font's glyph records, the objects' environment texture, the three grey pictures and
// the delta-coded animation, in this stored order. env_texture, face_picture,
// group_picture and flare_picture lie back to back: the mesh objects use the 256x256
// texture window that starts at env_texture, whose rows 128..255 are the bytes of the
// two 160x100 pictures and the first 768 bytes of the flare.
//
// The embedded originals (ag::embedded::*) never change; reset_asset_block() copies
// them into the block (start-up later multiplies env_texture by 4 in place).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ag {

// Font: records for the codes 15..124.
constexpr int font_first_code = 15;
constexpr int font_last_code = 124;
constexpr std::size_t font_code_count = 110;
constexpr std::size_t font_data_size = 18073;

constexpr int env_texture_width = 256;
constexpr int env_texture_height = 128;
constexpr int picture_width = 160;   // face_picture and group_picture
constexpr int picture_height = 100;
constexpr int flare_size = 128;      // flare_picture is flare_size x flare_size
constexpr int animation_width = 50;
constexpr int animation_height = 38;
constexpr std::size_t animation_record_size = 1900;
constexpr std::size_t animation_record_count = 19;

struct AssetBlock {
    uint8_t font_data[font_data_size];
    uint8_t font_padding[3];  // zero; keeps the pictures 4-byte aligned
    uint8_t env_texture[env_texture_width * env_texture_height];
    uint8_t face_picture[picture_width * picture_height];
    uint8_t group_picture[picture_width * picture_height];
    uint8_t flare_picture[flare_size * flare_size];
    uint8_t animation_data[animation_record_count * animation_record_size];
};

static_assert(offsetof(AssetBlock, font_data) == 0);
static_assert(offsetof(AssetBlock, env_texture) == 18076);
static_assert(offsetof(AssetBlock, env_texture) % 4 == 0);
static_assert(offsetof(AssetBlock, face_picture) == offsetof(AssetBlock, env_texture) + 32768);
static_assert(offsetof(AssetBlock, group_picture) == offsetof(AssetBlock, face_picture) + 16000);
static_assert(offsetof(AssetBlock, flare_picture) == offsetof(AssetBlock, group_picture) + 16000);
static_assert(offsetof(AssetBlock, animation_data) == offsetof(AssetBlock, flare_picture) + 16384);
// The 256x256 window at env_texture ends 768 bytes into the flare picture.
static_assert(offsetof(AssetBlock, env_texture) + 65536 == offsetof(AssetBlock, flare_picture) + 768);
static_assert(sizeof(AssetBlock) == offsetof(AssetBlock, animation_data) + 19 * 1900);

extern AssetBlock asset_block;

// Copies the embedded originals into asset_block (padding zeroed). Also done once
// when the program is loaded.
void reset_asset_block();

// font_offsets: for each code 15..124, the byte offset of its glyph record in
// font_data (decoded from the embedded little-endian words).
const std::array<uint32_t, font_code_count>& font_offsets();

// A mesh model in the embedded record layout, decoded into aligned words.
struct MeshModel {
    uint32_t vertex_count;
    uint32_t face_count;
    const int32_t* vertex_x;
    const int32_t* vertex_normal_x;
    const int32_t* face_normal_x;
    const int32_t* vertex_y;
    const int32_t* vertex_normal_y;
    const int32_t* face_normal_y;
    const int32_t* vertex_z;
    const int32_t* vertex_normal_z;
    const int32_t* face_normal_z;
    const uint32_t* faces;  // three vertex indices per face
};

const MeshModel& star_mesh_model();
const MeshModel& spiked_ball_mesh_model();
const MeshModel& cube_frame_mesh_model();

// The exact embedded bytes of each mesh record.
std::span<const uint8_t> star_mesh_bytes();
std::span<const uint8_t> spiked_ball_mesh_bytes();
std::span<const uint8_t> cube_frame_mesh_bytes();

}  // namespace ag
