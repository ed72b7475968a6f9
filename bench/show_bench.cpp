// The show as a whole: the start-up precompute, and one frame of every phase
// with the scene in the state it has in the middle of that phase.
#include <benchmark/benchmark.h>

#include "host/console.h"
#include "host/display.h"
#include "host/host.h"
#include "host/video.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"

namespace {

// Runs the show headless, silent, in virtual time up to `tick` (two ticks
// per frame so that getting there is quick) and leaves every buffer, scene
// variable and frame_routine as they were when it stopped.
void run_show_until(uint32_t tick) {
    ag::reset_everything();
    ag::host::set_virtual_time(2, 1, 1);
    ag::host::set_display_backend(nullptr);
    ag::host::capture_console(true);
    ag::run_options.preset_sound_card = ag::no_sound;
    ag::run_options.end_tick = tick;
    ag::host::run_program([] { ag::demo_main(); });
}

// Start-up's buffers and tables (the progress-line precomputes and the star
// cloud), from a machine just switched on.
void BM_StartUpPrecompute(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ag::reset_everything();
        ag::host::capture_console(true);
        state.ResumeTiming();
        ag::initialise_buffers();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StartUpPrecompute)->Unit(benchmark::kMillisecond);

// One call of the frame routine of phase N as it stands at the phase's middle
// tick (the frame the contact sheet shows). The timeline does not move, so
// every iteration draws the same scene.
void BM_PhaseFrame(benchmark::State& state) {
    int phase = static_cast<int>(state.range(0));
    run_show_until(ag::host::ContactSheet::capture_tick(phase));
    ag::Routine frame = ag::frame_routine;
    for (auto _ : state) {
        frame();
        benchmark::ClobberMemory();
    }
    state.SetLabel("tick " + std::to_string(ag::tick_count));
}
BENCHMARK(BM_PhaseFrame)->DenseRange(1, 39)->ArgName("phase")->Unit(benchmark::kMicrosecond);

}  // namespace
