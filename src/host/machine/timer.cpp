// SPDX-License-Identifier: MIT
#include "host/machine/timer.h"

#include <atomic>
#include <cmath>

#include "host/machine/clock.h"
#include "host/machine/cpu.h"
#include "host/machine/interrupts.h"
#include "host/machine/state_registry.h"

namespace ag::host {

namespace {

// A slow machine that falls more than this many frames (about 170 ms)
// behind machine time skips frames to catch up. While a card plays, machine
// time cannot run further ahead of the ticks than the feed's margin (audio_out.h),
// so the feed's bursts of a few chunks never make the loop skip.
constexpr uint64_t frames_behind_before_skipping = 12;

struct TimerState {
    std::atomic<uint16_t> divisor{0};
    std::atomic<bool> programmed{false};
    std::atomic<uint64_t> delivered{0};
    uint64_t frames = 0;  // service calls (frames) since programming
    uint64_t frame_index = 0;
};

TimerState& state() {
    static TimerState s;
    return s;
}

}  // namespace

void set_timer_divisor(uint16_t divisor) {
    TimerState& s = state();
    IrqOff off;
    s.divisor = divisor;
    s.programmed = true;
    s.delivered = 0;
    s.frames = 0;
    s.frame_index = 0;
    restart_machine_clock();
}

uint16_t timer_divisor() { return state().divisor; }
bool timer_programmed() { return state().programmed; }

double timer_rate_hz() {
    uint32_t d = state().divisor == 0 ? 65536u : state().divisor.load();
    return pit_clock_hz / d;
}

void service_timer() {
    TimerState& s = state();
    uint64_t due;
    if (time_mode() == TimeMode::virtual_time) {
        due = s.frames * virtual_ticks_per_step() / virtual_frames_per_step();
        ++s.frames;
    } else if (reference_pacing()) {
        // The frame about to be drawn; the display waits for its moment
        // after the previous present. Behind by more than a few frames, the
        // loop skips to the frame machine time has reached.
        uint64_t f = s.frames;
        uint64_t now = machine_frame_now();
        if (now > f + frames_behind_before_skipping) f = now;
        s.frame_index = f;
        s.frames = f + 1;
        due = f * reference_ticks_per_step / reference_frames_per_step;
    } else {
        // Whole periods of the programmed divisor, in machine time.
        uint64_t d = s.divisor == 0 ? 65536u : s.divisor.load();
        double t = machine_seconds();
        due = t <= 0 ? 0 : static_cast<uint64_t>(std::floor(t * pit_clock_hz / static_cast<double>(d)));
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
uint64_t timer_frame_index() { return state().frame_index; }
uint64_t timer_frames_served() { return state().frames; }

void reset_timer() {
    TimerState& s = state();
    s.divisor = 0;
    s.programmed = false;
    s.delivered = 0;
    s.frames = 0;
    s.frame_index = 0;
    reset_machine_clock();
}

namespace {

// The machine clock's wall-clock reading is the live run's; the timer's
// counters are machine time.
const StateRegistration timer_state{StateEntry{
    .order = 170,
    .name = "timer",
    .reset = reset_timer,
    .transfer =
        [](StateIo& io) {
            TimerState& s = state();
            io.atomic(s.divisor);
            io.atomic(s.programmed);
            io.atomic(s.delivered);
            io.pod(s.frames);
            io.pod(s.frame_index);
        },
}};

}  // namespace

}  // namespace ag::host
