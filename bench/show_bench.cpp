// SPDX-License-Identifier: MIT
// The show as a whole: the start-up precompute, and one frame of every phase
// with the scene in the state it has in the middle of that phase.
#include <benchmark/benchmark.h>

#include <string>

#include "capture/contact_sheet.h"
#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"

namespace {

// Runs the show headless in virtual time up to `tick` (`ticks_per_frame`
// ticks between frames, so that getting there is quick) and leaves every
// buffer, scene variable and frame_routine as they were when it stopped.
// With a sound card the card plays along and its output is dropped.
void run_show_until(uint32_t tick, unsigned ticks_per_frame = 2, uint8_t card = ag::no_sound) {
    ag::reset_everything();
    ag::host::set_virtual_time(ticks_per_frame, 1, 1);
    ag::host::set_display_backend(nullptr);
    ag::host::capture_console(true);
    ag::run_options.preset_sound_card = card;
    ag::run_options.end_tick = tick;
    std::string why;
    if (card != ag::no_sound) ag::host::start_virtual_audio("", why);
    ag::host::run_program([] { ag::demo_main(); });
    ag::host::finish_virtual_audio();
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
    run_show_until(ag::capture::ContactSheet::capture_tick(phase));
    ag::Routine frame = ag::frame_routine;
    for (auto _ : state) {
        frame();
        benchmark::ClobberMemory();
    }
    state.SetLabel("tick " + std::to_string(ag::tick_count));
}
BENCHMARK(BM_PhaseFrame)->DenseRange(1, 39)->ArgName("phase")->Unit(benchmark::kMicrosecond);

// The first 30 seconds of the show (a frame every 8 ticks), silent and with
// each virtual card (sb, sbpro, gus) and its back end playing the music: the difference to
// the silent run is what the sound costs.
void BM_ShowThirtySeconds(benchmark::State& state) {
    const uint8_t card = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) run_show_until(900, 8, card);
    state.SetLabel(card == 0 ? "sb" : card == 1 ? "gus" : card == 2 ? "sbpro" : "none");
}
BENCHMARK(BM_ShowThirtySeconds)->Arg(ag::no_sound)->Arg(0)->Arg(2)->Arg(1)->ArgName("card")->Unit(benchmark::kMillisecond);

}  // namespace
