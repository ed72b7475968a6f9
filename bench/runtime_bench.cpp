// SPDX-License-Identifier: MIT
// The whole-frame helpers of the work screen, the 4:3 video scaler, and a
// memory-bandwidth baseline to read the other figures against.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "capture/frame_scaler.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"

namespace {

void fill_screen() {
    ag::reset_everything();
    for (int i = 0; i < ag::screen_size; ++i) ag::work_screen[i] = static_cast<uint8_t>(i * 7);
    for (int i = 0; i < ag::small_size; ++i) ag::small_screen[i] = static_cast<uint8_t>(i * 3);
}

template <void (*Helper)()>
void BM_ScreenHelper(benchmark::State& state) {
    fill_screen();
    for (auto _ : state) {
        Helper();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ag::screen_size);
}
BENCHMARK_TEMPLATE(BM_ScreenHelper, ag::present_frame)->Name("BM_PresentFrame")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ScreenHelper, ag::clear_screen)->Name("BM_ClearScreen")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ScreenHelper, ag::decay_screen)->Name("BM_DecayScreen")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ScreenHelper, ag::add_small_screen)->Name("BM_AddSmallScreen")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ScreenHelper, ag::halve_small_screen)->Name("BM_HalveSmallScreen")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ScreenHelper, ag::add_shaking_picture)->Name("BM_AddShakingPicture")->Unit(benchmark::kMicrosecond);

// One show frame to RGB (what the contact sheet takes) or to YUV 4:2:0 (what
// the video export sends ffmpeg) at 320N x 240N.
template <bool Yuv>
void BM_VideoScaleFrame(benchmark::State& state) {
    ag::capture::FrameScaler scaler(static_cast<int>(state.range(0)));
    std::vector<uint8_t> frame(64000), out(Yuv ? scaler.yuv420_bytes() : scaler.rgb_bytes());
    std::array<uint8_t, 768> palette;
    for (int i = 0; i < 64000; ++i) frame[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 13 + i / 320);
    for (int i = 0; i < 768; ++i) palette[static_cast<std::size_t>(i)] = static_cast<uint8_t>((i / 3) >> 2);
    for (auto _ : state) {
        if constexpr (Yuv) {
            scaler.scale_frame_yuv420(frame.data(), palette.data(), out.data());
        } else {
            scaler.scale_frame(frame.data(), palette.data(), out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK_TEMPLATE(BM_VideoScaleFrame, false)->Name("BM_VideoScaleFrame")->Arg(1)->Arg(3)->Arg(4)
    ->ArgName("scale")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_VideoScaleFrame, true)->Name("BM_VideoScaleFrameYuv420")->Arg(1)->Arg(3)->Arg(4)
    ->ArgName("scale")->Unit(benchmark::kMicrosecond);

// Baseline: copying 64 MB, far more than the caches hold. The machine's
// memory bandwidth in bytes per second; the show's figures scale with it.
void BM_MemoryBaseline(benchmark::State& state) {
    const std::size_t size = 64u << 20;
    std::vector<uint8_t> from(size, 1), to(size, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_MemoryBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
