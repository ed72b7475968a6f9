// SPDX-License-Identifier: MIT
#include "assets/asset_block.h"

#include <cstdlib>
#include <cstring>

#include "embedded_data.h"
#include "host/machine/state_registry.h"

namespace ag {

// The one writable copy of the assets; load_block fills it when the program is loaded, and the
// state registration's reset fills it again from the embedded originals.
AssetBlock asset_block;

namespace {

// A size mismatch aborts instead of truncating or padding, so a block field can never hold part of
// a record.
void copy_exact(uint8_t* target, std::size_t target_size, const unsigned char* source,
                std::size_t source_size) {
    // The generators write exactly these sizes; anything else is a broken build.
    if (source_size != target_size) std::abort();
    std::memcpy(target, source, target_size);
}

// Builds the word byte by byte, so the result does not depend on the host's byte order: bytes 01
// 02 00 00 give 0x0201, which is 513.
uint32_t read_le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Two header words (V, F), then per axis V coordinates, V vertex normals and F face normals, then
// three indices per face. The star, with V=150 and F=260, needs 2 + 3*560 + 780 = 2462 words,
// which is 9848 bytes.
constexpr std::size_t mesh_words(std::size_t vertices, std::size_t faces) {
    return 2 + 3 * (2 * vertices + faces) + 3 * faces;
}

template <std::size_t V, std::size_t F>
class DecodedMesh {
public:
    // The byte size and both header counts must match the template's V and F, or the program
    // aborts. The model's pointers aim into this object's own words_, so the object must not be
    // copied or moved; the function-local statics below keep it in place.
    DecodedMesh(const unsigned char* bytes, std::size_t size) {
        if (size != words_.size() * 4) std::abort();
        for (std::size_t i = 0; i < words_.size(); ++i) words_[i] = read_le32(bytes + 4 * i);
        if (words_[0] != V || words_[1] != F) std::abort();
        // The same storage read as signed values, because coordinates and normals can be negative.
        const auto* signed_words = reinterpret_cast<const int32_t*>(words_.data());
        const int32_t* p = signed_words + 2;
        model_.vertex_count = V;
        model_.face_count = F;
        const int32_t** columns[3][3] = {
            {&model_.vertex_x, &model_.vertex_normal_x, &model_.face_normal_x},
            {&model_.vertex_y, &model_.vertex_normal_y, &model_.face_normal_y},
            {&model_.vertex_z, &model_.vertex_normal_z, &model_.face_normal_z}};
        // Column order in the record: x, y and then z, each as vertices, vertex normals and face
        // normals.
        for (auto& axis : columns) {
            *axis[0] = p;
            p += V;
            *axis[1] = p;
            p += V;
            *axis[2] = p;
            p += F;
        }
        // The face indices start right after the nine columns, at word 2 + 3*(2V+F).
        model_.faces = words_.data() + (p - signed_words);
    }
    const MeshModel& model() const { return model_; }

private:
    std::array<uint32_t, mesh_words(V, F)> words_{};
    MeshModel model_{};
};

// A namespace-scope object whose constructor fills asset_block during static initialisation,
// before main runs.
struct LoadBlock {
    LoadBlock() { reset_asset_block(); }
} load_block;

}  // namespace

void reset_asset_block() {
    namespace e = embedded;
    AssetBlock& b = asset_block;
    copy_exact(b.font_data, sizeof b.font_data, e::font_data, e::font_data_size);
    // The padding is zeroed on every reset, so the block's bytes are the same each time it is
    // reset.
    std::memset(b.font_padding, 0, sizeof b.font_padding);
    copy_exact(b.env_texture, sizeof b.env_texture, e::env_texture, e::env_texture_size);
    copy_exact(b.face_picture, sizeof b.face_picture, e::face_picture, e::face_picture_size);
    copy_exact(b.group_picture, sizeof b.group_picture, e::group_picture, e::group_picture_size);
    copy_exact(b.flare_picture, sizeof b.flare_picture, e::flare_picture, e::flare_picture_size);
    copy_exact(b.animation_data, sizeof b.animation_data, e::animation_data,
               e::animation_data_size);
}

const std::array<uint32_t, font_code_count>& font_offsets() {
    // Decoded once, on the first call; the program aborts unless exactly 110 little-endian words
    // are embedded.
    static const std::array<uint32_t, font_code_count> table = [] {
        if (embedded::font_offsets_size != font_code_count * 4) std::abort();
        std::array<uint32_t, font_code_count> t{};
        for (std::size_t k = 0; k < t.size(); ++k) t[k] = read_le32(embedded::font_offsets + 4 * k);
        return t;
    }();
    return table;
}

const MeshModel& star_mesh_model() {
    // Decoded on first use and kept for the whole run, so the returned pointers stay valid.
    static const DecodedMesh<150, 260> mesh(embedded::star_mesh, embedded::star_mesh_size);
    return mesh.model();
}

const MeshModel& spiked_ball_mesh_model() {
    static const DecodedMesh<306, 568> mesh(embedded::spiked_ball_mesh,
                                            embedded::spiked_ball_mesh_size);
    return mesh.model();
}

const MeshModel& cube_frame_mesh_model() {
    static const DecodedMesh<56, 96> mesh(embedded::cube_frame_mesh,
                                          embedded::cube_frame_mesh_size);
    return mesh.model();
}

// The embedded record itself, not the decoded words.
std::span<const uint8_t> star_mesh_bytes() {
    return {embedded::star_mesh, embedded::star_mesh_size};
}
std::span<const uint8_t> spiked_ball_mesh_bytes() {
    return {embedded::spiked_ball_mesh, embedded::spiked_ball_mesh_size};
}
std::span<const uint8_t> cube_frame_mesh_bytes() {
    return {embedded::cube_frame_mesh, embedded::cube_frame_mesh_size};
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

// The assets as the show has them (start-up rewrites some in place).
const host::StateRegistration asset_block_state{StateEntry{
    .order = 260,
    .name = "asset_block",
    .reset = reset_asset_block,
    .memory =
        [](std::vector<MemoryRange>& out) {
            // The whole block, start-up's in-place changes included, is one memory range.
            out.push_back(MemoryRange{reinterpret_cast<uint8_t*>(&asset_block), sizeof asset_block});
        },
    .targets =
        [](std::vector<MemoryRange>& out) {
            // Calling the three accessors here also decodes any mesh not yet decoded before its
            // MeshModel record is listed.
            for (const MeshModel* m : {&star_mesh_model(), &spiked_ball_mesh_model(), &cube_frame_mesh_model()})
                out.push_back(MemoryRange{reinterpret_cast<uint8_t*>(const_cast<MeshModel*>(m)), sizeof(MeshModel)});
        },
}};

}  // namespace

}  // namespace ag
