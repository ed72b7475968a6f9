// SPDX-License-Identifier: MIT
#include "host/machine/timer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "host/machine/audio_out.h"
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
    // Real time: frames the loop skipped to keep up (the live run's count,
    // not the machine's state).
    uint64_t skipped = 0;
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
        // loop skips to the frame machine time has reached; with a device
        // that keeps a lead, to the first frame at the sound's floor when
        // the next one would come too close to the moment heard (a host
        // that cannot draw 70 frames a second draws fewer, and the ticks
        // and the sound keep their time).
        uint64_t f = s.frames;
        uint64_t now = machine_frame_now();
        if (now > f + frames_behind_before_skipping) f = now;
        const double floor = sound_floor_seconds();
        if (frame_seconds(f) < floor) f = std::max(f, frame_at_or_after(floor));
        s.skipped += f - s.frames;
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
    // without the interrupts-disabled lock: card interrupts raised by the
    // feed can be served while a tick is being worked on.
    // In real time a device fed from this thread (the page's) is fed before
    // each tick as far as the ticks so far allow, and after the last: the
    // player's poll finds the card's play position where the tick's time
    // puts it, as in virtual time, also when the loop skipped frames and
    // serves several ticks at once (polled all at one old position, the
    // feed after them would run past what the player had refilled).
    const bool feed_between = time_mode() == TimeMode::real && s.delivered < due;
    while (s.delivered < due) {
        if (feed_between) top_up_audio_device();
        ++s.delivered;
        IrqHandler h = irq_enabled(0) ? irq_handler(0) : nullptr;
        if (h) h();
    }
    if (feed_between) top_up_audio_device();
}

uint64_t timer_ticks_delivered() { return state().delivered; }
uint64_t timer_frame_index() { return state().frame_index; }
uint64_t timer_frames_served() { return state().frames; }
uint64_t timer_frames_skipped() { return state().skipped; }

void reset_timer() {
    TimerState& s = state();
    s.divisor = 0;
    s.programmed = false;
    s.delivered = 0;
    s.frames = 0;
    s.frame_index = 0;
    s.skipped = 0;
    reset_machine_clock();
}

namespace {

// Far beyond any run's frames, so the tick arithmetic cannot wrap.
constexpr uint64_t frames_limit = uint64_t{1} << 40;

// Between frames, when frames are paced by rule, every tick due by the last
// frame served has been delivered and none more: the next frame then
// delivers at most one step's worth. Bytes that say otherwise would make
// the next frame run any number of ticks (a forged count of billions would
// never finish), so bytes from outside are refused. Ticks paced by the wall
// clock alone (frames as fast as they come) have no such rule. Snapshots
// held in memory are this process's own and may be restored under another
// pace (the seek engine works in virtual time), so the rule is checked on
// bytes read in, where the pace is pinned to this run's.
uint64_t ticks_due_by_frame(uint64_t frames_served) {
    if (frames_served == 0) return 0;
    const uint64_t f = frames_served - 1;
    if (time_mode() == TimeMode::virtual_time) return f * virtual_ticks_per_step() / virtual_frames_per_step();
    return f * reference_ticks_per_step / reference_frames_per_step;
}

bool ticks_paced_by_frames() { return time_mode() == TimeMode::virtual_time || reference_pacing(); }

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
            uint64_t delivered = s.delivered, frames = s.frames, frame_index = s.frame_index;
            io.value(delivered);
            io.value(frames);
            io.value(frame_index);
            if (io.saving() || !io.ok()) return;
            if (frames > frames_limit || frame_index > frames_limit) return io.fail("timer frame count out of range");
            if (!io.applying()) {
                if (ticks_paced_by_frames() && delivered != ticks_due_by_frame(frames))
                    io.fail("timer ticks out of step with its frames");
                return;
            }
            s.delivered = delivered;
            s.frames = frames;
            s.frame_index = frame_index;
        },
}};

}  // namespace

}  // namespace ag::host
