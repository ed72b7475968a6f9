// SPDX-License-Identifier: MIT
#include "host/machine/timer.h"

#include <chrono>

#include "host/machine/cpu.h"
#include "host/machine/interrupts.h"

namespace ag::host {

namespace {

struct TimerState {
    uint16_t divisor = 0;
    std::chrono::steady_clock::time_point start{};
    uint64_t delivered = 0;
    uint64_t frames = 0;  // service calls since programming (virtual time)
};

TimerState& state() {
    static TimerState s;
    return s;
}

}  // namespace

void set_timer_divisor(uint16_t divisor) {
    TimerState& s = state();
    s.divisor = divisor;
    s.start = std::chrono::steady_clock::now();
    s.delivered = 0;
    s.frames = 0;
}

uint16_t timer_divisor() { return state().divisor; }

double timer_rate_hz() {
    uint32_t d = state().divisor == 0 ? 65536u : state().divisor;
    return pit_clock_hz / d;
}

double timer_elapsed_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - state().start).count();
}

void service_timer() {
    TimerState& s = state();
    uint64_t due;
    if (time_mode() == TimeMode::virtual_time) {
        due = s.frames * virtual_ticks_per_step() / virtual_frames_per_step();
        ++s.frames;
    } else {
        // Whole periods of the programmed divisor, in the 1193182 Hz clock.
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - s.start)
                      .count();
        uint64_t d = s.divisor == 0 ? 65536u : s.divisor;
        due = static_cast<uint64_t>(ns) * 1193182ULL / 1000000000ULL / d;
    }
    // The timer handler re-enables interrupts as its first act, so it runs
    // without the interrupts-disabled lock: the audio thread's card
    // interrupts can be served while a tick is being worked on.
    while (s.delivered < due) {
        ++s.delivered;
        IrqHandler h = irq_enabled(0) ? irq_handler(0) : nullptr;
        if (h) h();
    }
}

uint64_t timer_ticks_delivered() { return state().delivered; }

void reset_timer() { state() = TimerState{}; }

}  // namespace ag::host
