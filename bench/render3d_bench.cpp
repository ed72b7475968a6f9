// SPDX-License-Identifier: MIT
// The 3D effects at the sizes the show draws them.
#include <benchmark/benchmark.h>

#include "effects2d/blit.h"
#include "host/dos/dos.h"
#include "render3d/flying_quads.h"
#include "render3d/mesh_objects.h"
#include "render3d/point.h"
#include "render3d/star_cloud.h"
#include "render3d/triangle.h"
#include "runtime/buffers.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"

namespace ag {
namespace {

// Pictures are loaded in every prepare; the triangle benchmark takes its texture from asset_block
// afterwards.
void prepare() {
    reset_everything();
    reset_mesh_objects();
    reset_star_cloud();
    load_pictures();
}

// One triangle whose long edge lies beyond the bottom-right corner, so every
// pixel of the screen is drawn (about 64000 per call).
void BM_FullScreenTriangle(benchmark::State& state) {
    prepare();
    texture_base = asset_block.env_texture;
    triangle_mode = static_cast<uint8_t>(state.range(0));
    // At x = 320 the edge from (640,0) to (0,400) is at y = 400 − 320·400/640 = 200, so the
    // bottom-right corner lies on it.
    const int32_t xs[3] = {0, 640, 0}, ys[3] = {0, 0, 400};
    // The texture coordinates run from 0 to 255 along both legs of the triangle.
    const uint8_t us[3] = {0, 255, 0}, vs[3] = {0, 0, 255};
    for (int i = 0; i < 3; ++i) {
        triangle_params.tri_x[i] = xs[i];
        triangle_params.tri_y[i] = ys[i];
        triangle_params.tri_u[i] = us[i];
        triangle_params.tri_v[i] = vs[i];
    }
    for (auto _ : state) {
        draw_triangle();
        // ClobberMemory keeps the screen writes from being discarded as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * screen_size);
}
BENCHMARK(BM_FullScreenTriangle)->Arg(0)->Arg(1)->ArgName("mode");

void BM_FlyingQuads5(benchmark::State& state) {
    prepare();
    quad_count = 5;
    quad_depth_bias = -200;
    // The uint8_t angle wraps after 256 frames; at angle 100, y is 300 & 255 = 44 and z is 500 mod
    // 256 = 244.
    uint8_t angle = 0;
    for (auto _ : state) {
        point_registers.angle_x = angle;
        point_registers.angle_y = static_cast<uint8_t>(angle * 3);
        point_registers.angle_z = static_cast<uint8_t>(angle * 5);
        ++angle;
        draw_flying_quads();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FlyingQuads5);

// Shared loop for the mesh objects: depth and mode are written before every draw, so each call
// starts from the given values.
void run_object(benchmark::State& state, void (*draw)(), int32_t depth, uint8_t mode) {
    prepare();
    uint8_t angle = 0;
    for (auto _ : state) {
        point_registers.angle_x = angle;
        point_registers.angle_y = static_cast<uint8_t>(angle * 3);
        point_registers.angle_z = static_cast<uint8_t>(angle * 7);
        point_registers.depth_offset = depth;
        triangle_mode = mode;
        ++angle;
        draw();
        benchmark::ClobberMemory();
    }
}
// The star object is drawn at depth 40000 in mode 1; the cube frame and spiked ball at 30000 in
// mode 0.
void BM_StarObject(benchmark::State& state) { run_object(state, draw_star_object, 40000, 1); }
void BM_CubeFrameObject(benchmark::State& state) {
    run_object(state, draw_cube_frame_object, 30000, 0);
}
void BM_SpikedBallObject(benchmark::State& state) {
    run_object(state, draw_spiked_ball_object, 30000, 0);
}
BENCHMARK(BM_StarObject);
BENCHMARK(BM_CubeFrameObject);
BENCHMARK(BM_SpikedBallObject);

void BM_StarCloud(benchmark::State& state) {
    prepare();
    // Virtual time is set before init_star_cloud, so the cloud is initialised under that time.
    host::set_virtual_time(1, 1, 7);
    init_star_cloud();
    point_registers.depth_offset = 300;
    uint8_t angle = 0;
    for (auto _ : state) {
        point_registers.angle_x = angle;
        point_registers.angle_y = static_cast<uint8_t>(angle * 2);
        point_registers.angle_z = static_cast<uint8_t>(angle * 3);
        ++angle;
        draw_star_cloud();
        benchmark::ClobberMemory();
    }
    // Items are cloud points, so the rate reads as points per second.
    state.SetItemsProcessed(state.iterations() * star_cloud_points);
}
BENCHMARK(BM_StarCloud);

}  // namespace
}  // namespace ag
