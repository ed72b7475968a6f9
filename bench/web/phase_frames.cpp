// SPDX-License-Identifier: MIT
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

#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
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
    const int calls = std::max(1, argc > 1 ? std::atoi(argv[1]) : 400);
    std::printf("phase  tick  us_per_frame\n");
    for (int phase = 1; phase < ag::phase_count; ++phase) {
        const uint32_t tick = middle_tick(phase);
        run_show_until(tick);
        const ag::Routine frame = ag::frame_routine;
        frame();  // the one-time set-up of the phase is not timed
        // The median of single calls: a call that the system interrupted
        // (the machine is shared) lands in the upper half and does not count.
        std::vector<double> us(static_cast<std::size_t>(calls));
        for (double& t : us) {
            auto start = std::chrono::steady_clock::now();
            frame();
            t = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        }
        std::nth_element(us.begin(), us.begin() + calls / 2, us.end());
        std::printf("%5d %5u %13.1f\n", phase, ag::tick_count, us[static_cast<std::size_t>(calls / 2)]);
    }
    return 0;
}
