// One frame of every phase, timed with the program's own clock, so that the
// same source compiled natively and to WebAssembly (run under node) compares
// the two (scripts/web-bench.sh). The scene of each phase is the one at its
// middle tick, as the contact sheet shows it; the timeline stands still while
// the frame routine is called over and over.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/console.h"
#include "host/display.h"
#include "host/host.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"

namespace {

uint32_t middle_tick(int phase) {
    uint32_t first = std::max<uint32_t>(ag::phase_start_table[phase - 1], 1);
    uint32_t last = phase < ag::phase_count - 1 ? ag::phase_start_table[phase] - 1 : ag::show_end_tick;
    return (first + last) / 2;
}

void run_show_until(uint32_t tick) {
    ag::reset_everything();
    ag::host::set_virtual_time(2, 1, 1);
    ag::host::set_display_backend(nullptr);
    ag::host::capture_console(true);
    ag::run_options.preset_sound_card = ag::no_sound;
    ag::run_options.end_tick = tick;
    ag::host::run_program([] { ag::demo_main(); });
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    std::printf("phase  tick  us_per_frame\n");
    for (int phase = 1; phase < ag::phase_count; ++phase) {
        const uint32_t tick = middle_tick(phase);
        run_show_until(tick);
        const ag::Routine frame = ag::frame_routine;
        frame();  // the one-time set-up of the phase is not timed
        // The best of five rounds, each the mean of `calls` frames.
        double best = 1e30;
        for (int round = 0; round < 5; ++round) {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < calls; ++i) frame();
            double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            best = std::min(best, us / calls);
        }
        std::printf("%5d %5u %13.1f\n", phase, ag::tick_count, best);
    }
    return 0;
}
