// SPDX-License-Identifier: MIT
// Frames of the 3D effects, each drawn on a black work_screen with the
// textures loaded as start-up loads them.
#include <cstdio>
#include <string>
#include <vector>

#include "capture/png.h"
#include "effects2d/blit.h"
#include "effects2d/plasma.h"
#include "host/dos/dos.h"
#include "inspect/inspect.h"
#include "render3d/flying_quads.h"
#include "render3d/mesh_objects.h"
#include "render3d/point.h"
#include "render3d/star_cloud.h"
#include "render3d/triangle.h"
#include "runtime/buffers.h"
#include "runtime/screen.h"

namespace ag {
namespace {

// The pictures in their texture windows and env_texture scaled, on a
// cleared frame.
void prepare() {
    // Every dump calls this before reading its options, so a rejected option returns 2 after the
    // reset and clear but before anything is drawn.
    reset_mesh_objects();
    reset_star_cloud();
    load_pictures();
    clear_screen();
}

// The message for a failed picture is printed here; write_file reports its own failures.
int write_frame(const InspectArgs& a) {
    if (!a.raw.empty() && !write_file(a.raw, work_screen, screen_size)) return 1;
    if (!a.png.empty() && !capture::write_png_gray(a.png, work_screen, screen_width, screen_height)) {
        std::fprintf(stderr, "afterglow-inspect: cannot write %s\n", a.png.c_str());
        return 1;
    }
    return 0;
}

// The fallback is used when the option is absent, so it must itself hold n numbers. Any other
// count, as in --angles 1,2, prints a message and returns false.
bool fixed_list(const InspectArgs& a, const std::string& key, std::size_t n,
                std::vector<long> fallback, std::vector<long>& out) {
    out = a.get_list(key, std::move(fallback));
    if (out.size() != n) {
        std::fprintf(stderr, "afterglow-inspect: --%s takes %zu numbers\n", key.c_str(), n);
        return false;
    }
    return true;
}

bool set_angles(const InspectArgs& a) {
    std::vector<long> angles;
    if (!fixed_list(a, "angles", 3, {0, 0, 0}, angles)) return false;
    // Masking folds any angle into 0..255: 300 becomes 44 and -1 becomes 255.
    point_registers.angle_x = static_cast<int32_t>(angles[0] & 255);
    point_registers.angle_y = static_cast<int32_t>(angles[1] & 255);
    point_registers.angle_z = static_cast<int32_t>(angles[2] & 255);
    return true;
}

int dump_triangle(const InspectArgs& a) {
    prepare();
    std::vector<long> tri;
    // Four numbers per vertex, in the order x, y, u, v; the default runs from (60, 20) to (280,
    // 60) to (120, 190). A bad count returns 2, the code kept for usage errors, while a failed
    // write returns 1.
    if (!fixed_list(a, "tri", 12, {60, 20, 0, 0, 280, 60, 127, 0, 120, 190, 64, 127}, tri))
        return 2;
    for (int i = 0; i < 3; ++i) {
        triangle_params.tri_x[i] = static_cast<int32_t>(tri[4 * i]);
        triangle_params.tri_y[i] = static_cast<int32_t>(tri[4 * i + 1]);
        // u and v are cast to bytes, so they wrap modulo 256.
        triangle_params.tri_u[i] = static_cast<uint8_t>(tri[4 * i + 2]);
        triangle_params.tri_v[i] = static_cast<uint8_t>(tri[4 * i + 3]);
    }
    // Static, so the 64 KiB buffer is not on the stack and stays in place while texture_base
    // points at it.
    static uint8_t uv_texture[65536];
    // With i = v*256 + u, each texel holds (u + v) mod 256, a diagonal ramp; i = 259 (v 1, u 3)
    // gives 260, which is stored as 4.
    for (int i = 0; i < 65536; ++i) uv_texture[i] = static_cast<uint8_t>(i + (i >> 8));
    const std::string texture = a.get("texture", "uv");
    if (texture == "uv") {
        texture_base = uv_texture;
    } else if (texture == "flare_picture") {
        texture_base = picture_2;
    } else if (texture == "env_texture") {
        texture_base = asset_block.env_texture;
    } else if (texture == "plasma1") {
        build_plasma_1();  // as start-up builds it
        texture_base = plasma_buffer;
    } else {
        std::fprintf(stderr, "afterglow-inspect: --texture is one of uv, flare_picture, "
                             "env_texture, plasma1\n");
        return 2;
    }
    // The mode is taken modulo 256 by the cast, without a range check.
    triangle_mode = static_cast<uint8_t>(a.get_int("mode", 0));
    draw_triangle();
    return write_frame(a);
}

int dump_flying_quads(const InspectArgs& a) {
    prepare();
    if (!set_angles(a)) return 2;
    // The defaults draw one quad with no bias and no shift.
    quad_count = static_cast<uint32_t>(a.get_int("count", 1));
    quad_depth_bias = static_cast<int32_t>(a.get_int("bias", 0));
    quad_y_shift = static_cast<int32_t>(a.get_int("y-shift", 0));
    draw_flying_quads();
    return write_frame(a);
}

int dump_object(const InspectArgs& a, void (*draw)(), long default_depth, long default_mode) {
    prepare();
    if (!set_angles(a)) return 2;
    point_registers.depth_offset = static_cast<int32_t>(a.get_int("depth", default_depth));
    triangle_mode = static_cast<uint8_t>(a.get_int("mode", default_mode));
    draw();
    // The count is printed to stdout whether or not an output file is given.
    std::printf("visible faces: %u\n", visible_face_count);
    return write_frame(a);
}

int dump_star_cloud(const InspectArgs& a) {
    prepare();
    if (!set_angles(a)) return 2;
    std::vector<long> offset;
    if (!fixed_list(a, "offset", 2, {0, 0}, offset)) return 2;
    // The seed picks the timer bytes the walk is made from.
    host::set_virtual_time(1, 1, static_cast<uint64_t>(a.get_int("seed", 1)));
    init_star_cloud();
    // Depth and offsets are set after init_star_cloud, just before the draw that uses them.
    point_registers.depth_offset = static_cast<int32_t>(a.get_int("depth", 300));
    point_registers.screen_offset_x = static_cast<int32_t>(offset[0]);
    point_registers.screen_offset_y = static_cast<int32_t>(offset[1]);
    draw_star_cloud();
    return write_frame(a);
}

}  // namespace

AG_INSPECT("triangle",
           "one triangle: --tri X0,Y0,U0,V0,X1,Y1,U1,V1,X2,Y2,U2,V2 --mode M "
           "--texture (uv|flare_picture|env_texture|plasma1)",
           dump_triangle);
AG_INSPECT("flying_quads", "flare quads: --angles AX,AY,AZ --count N --bias B [--y-shift S]",
           dump_flying_quads);
AG_INSPECT("star_object", "the star: --angles AX,AY,AZ --depth D (40000) --mode M (1)",
           [](const InspectArgs& a) { return dump_object(a, draw_star_object, 40000, 1); });
AG_INSPECT("cube_frame_object", "the cube frame: --angles AX,AY,AZ --depth D (30000) --mode M (0)",
           [](const InspectArgs& a) { return dump_object(a, draw_cube_frame_object, 30000, 0); });
AG_INSPECT("spiked_ball_object", "the spiked ball: --angles AX,AY,AZ --depth D (30000) --mode M (0)",
           [](const InspectArgs& a) { return dump_object(a, draw_spiked_ball_object, 30000, 0); });
AG_INSPECT("star_cloud",
           "the star cloud: --angles AX,AY,AZ --depth D (300) --offset SX,SY --seed N",
           dump_star_cloud);

}  // namespace ag
