// SPDX-License-Identifier: MIT
// The 2D effects at the sizes the show draws them, and the start-up tunnel
// precompute.
#include <benchmark/benchmark.h>

#include <cstring>

#include "effects2d/animation.h"
#include "effects2d/plasma.h"
#include "effects2d/rotozoom.h"
#include "effects2d/text.h"
#include "effects2d/tunnel.h"
#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "render3d/point.h"
#include "runtime/buffers.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"

namespace ag {
namespace {

// Resets the whole machine and then the plasma and rotozoom state, so every benchmark in this file
// starts from the same state whatever ran before it in the process.
void prepare() {
    reset_everything();
    reset_plasma();
    reset_rotozoom();
}

// Builds the angle, radial and depth tables in that fixed order, with console capture switched on
// only around the three builds and off again before returning.
void build_tables_quietly() {
    host::capture_console(true);
    build_tunnel_angles();
    build_radial_table();
    build_tunnel_depths();
    host::capture_console(false);
}

// The three tables as start-up builds them.
void BM_TunnelPrecompute(benchmark::State& state) {
    // The reset happens once, outside the loop; each timed iteration then rebuilds all three
    // tables from scratch.
    prepare();
    for (auto _ : state) {
        build_tables_quietly();
        // Marking tunnel_table as used keeps the compiler from treating the builds as dead work.
        benchmark::DoNotOptimize(tunnel_table);
    }
}
BENCHMARK(BM_TunnelPrecompute)->Unit(benchmark::kMillisecond);

// One frame of a tunnel renderer (64000 pixels), arg = 0 spiral, 1 core, 2 plain.
void BM_TunnelRenderer(benchmark::State& state) {
    prepare();
    // The tables and the second plasma texture are made once, before timing, so only the draw is
    // measured.
    build_tables_quietly();
    build_plasma_2();
    // state.range(0) indexes this array directly, so only the args 0, 1 and 2 registered below are
    // valid.
    void (*const renderers[3])() = {draw_tunnel, draw_tunnel_core, draw_tunnel_plain};
    const auto draw = renderers[state.range(0)];
    for (auto _ : state) {
        clear_screen();
        draw();
        // Bumping the u offset each frame means successive iterations do not draw with identical
        // inputs.
        ++tunnel_u_offset;
        benchmark::DoNotOptimize(work_screen[0]);
    }
    // Items are pixels, so the rate reads as pixels per second; for example 1000 iterations count
    // as 64,000,000 items.
    state.SetItemsProcessed(state.iterations() * screen_size);
}
BENCHMARK(BM_TunnelRenderer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One whole texture (65536 texels), arg = generator 1..4.
void BM_Plasma(benchmark::State& state) {
    prepare();
    void (*const builds[4])() = {build_plasma_1, build_plasma_2, build_plasma_3, build_plasma_4};
    // Generator numbers start at 1, hence the minus one: arg 3 selects build_plasma_3 at index 2.
    const auto build = builds[state.range(0) - 1];
    for (auto _ : state) {
        build();
        benchmark::DoNotOptimize(plasma_buffer[0]);
    }
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_Plasma)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

void BM_Grain(benchmark::State& state) {
    prepare();
    // The grain shift is fixed at 3 and the host timer counter is pinned to 0 for the whole run.
    grain_shift = 3;
    host::set_timer_counter_override(0);
    for (auto _ : state) {
        clear_screen();
        draw_grain();
        benchmark::DoNotOptimize(work_screen[0]);
    }
    // The override is lifted after the loop so later benchmarks see the normal timer.
    host::set_timer_counter_override(std::nullopt);
    state.SetItemsProcessed(state.iterations() * screen_size);
}
BENCHMARK(BM_Grain)->Unit(benchmark::kMicrosecond);

// The rotozoom scenes' frame core: halve, rotozoom, double onto the screen.
void BM_RotozoomFrame(benchmark::State& state) {
    prepare();
    build_plasma_1();
    for (auto _ : state) {
        halve_small_screen();
        draw_rotozoom(plasma_buffer);
        add_small_screen();
        // Both angles wrap at 256: the rotozoom angle is incremented and masked in place, angle_z
        // by the same mask, so 255 becomes 0.
        ++rotozoom_angle &= 255;
        point_registers.angle_z = (point_registers.angle_z + 1) & 255;
        benchmark::DoNotOptimize(work_screen[0]);
    }
}
BENCHMARK(BM_RotozoomFrame)->Unit(benchmark::kMicrosecond);

void BM_UpscaledAnimation(benchmark::State& state) {
    prepare();
    reset_animation();
    build_interp_table();
    for (auto _ : state) {
        apply_animation_frame();
        // The animation cycles through 18 frames, so frame 17 is followed by frame 0.
        animation_frame = (animation_frame + 1) % 18;
        draw_upscaled_image(text_buffer);
        benchmark::DoNotOptimize(work_screen[0]);
    }
}
BENCHMARK(BM_UpscaledAnimation)->Unit(benchmark::kMicrosecond);

// A caption of the width the scenes draw.
void BM_Caption(benchmark::State& state) {
    prepare();
    reset_text();
    // Static storage keeps the caption alive while text_pointer refers to it.
    static const char caption[] = "    love    ";
    text_pointer = reinterpret_cast<const uint8_t*>(caption);
    for (auto _ : state) {
        // The offset puts the text at row 160, column 100 of the 320-wide work screen; the checked
        // pixel lies 10 to the right of that start.
        draw_text(work_screen + 160 * 320 + 100);
        benchmark::DoNotOptimize(work_screen[160 * 320 + 110]);
    }
}
BENCHMARK(BM_Caption)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace ag
