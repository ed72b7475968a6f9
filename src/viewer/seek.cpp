// SPDX-License-Identifier: MIT
#include "viewer/seek.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "host/machine/audio_out.h"
#include "host/machine/clock.h"
#include "host/machine/cpu.h"
#include "host/machine/display.h"
#include "host/machine/keyboard.h"
#include "host/machine/state_registry.h"
#include "host/machine/timer.h"
#include "runtime/main_sequence.h"
#include "runtime/player_calls.h"
#include "runtime/timeline.h"
#include "viewer/snapshot.h"
#include "viewer/viewer.h"

namespace ag {

namespace {

using Clock = std::chrono::steady_clock;

// A slice of running ahead between two frames: well inside a frame's time
// at 70 frames per second, so the live show never waits for it. The
// platform may allow less (the page: until its next animation frame is due);
// a slice that would have less than the least is left for a later turn
// (its snapshots and restores cost the same however short it is).
constexpr double ahead_slice_seconds = 0.006;
constexpr double least_slice_seconds = 0.002;
constexpr uint64_t idle_frames_behind = 4;
// A slice stops once its time is up, after the frame it is running: it may
// go past its budget by that much.
constexpr double slice_overshoot_seconds = 0.001;
// A slice of preparing a seek, while the show waits for it: long enough
// that most of the time goes to it, short enough that keys, the window and
// the page's painting are answered in between (the platform may allow less).
constexpr double prepare_slice_seconds = 0.04;
// A seek needs no preparation when a state lies at most this many frames
// (three ticks) before its target: landing then costs a restore and a few
// frames. Farther, the way there is run in slices first, each ending on a
// state nearer the target.
constexpr uint64_t near_frames = 7;

struct Keyframe {
    uint64_t frame = 0;  // the state before this frame is drawn
    Snapshot state;
};

struct Engine {
    bool started = false;
    // Every keyframe_ticks from the show's first state, in order, up to the cursor.
    std::vector<Keyframe> keyframes;
    // The furthest state made at the reference pace, where running ahead goes on.
    Snapshot cursor;
    uint64_t cursor_frame = 0;
    bool ahead_done = false;
    // A state on the way to a seek's target behind the cursor, made while
    // the seek is prepared; dropped when a seek lands.
    Snapshot approach;
    uint64_t approach_frame = 0;
    // What the end of the last slice cost (the cursor's snapshot and the
    // live state's restore): the next slice stops that much earlier.
    double slice_tail_seconds = 0;
    SeekStats stats;
};

Engine& engine() {
    static Engine e;
    return e;
}

// A seek's preparation is under way (the machine is in its state).
bool preparation_active();

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The machine runs at the reference pace in virtual time, its cards played
// tick by tick with their output dropped and nothing presented, while the
// live run's own state is swapped out or replaced; then the live run's time
// mode comes back (real time in the programs; virtual time in the tests).
struct RunMode {
    host::TimeMode mode = host::TimeMode::real;
    unsigned ticks_per_step = 1, frames_per_step = 2;
    bool virtual_audio = false;
};

RunMode enter_reference_run() {
    RunMode before{host::time_mode(), host::virtual_ticks_per_step(), host::virtual_frames_per_step(),
                   host::virtual_audio_active()};
    host::set_time_mode(host::TimeMode::virtual_time, host::reference_ticks_per_step, host::reference_frames_per_step);
    host::set_virtual_audio_running(true);
    if (tick_player_hook) tick_player_hook = tick_virtual_card_and_poll;
    host::set_presenting(false);
    return before;
}

void leave_reference_run(const RunMode& before) {
    host::set_presenting(true);
    host::set_virtual_audio_running(before.virtual_audio);
    host::set_time_mode(before.mode, before.ticks_per_step, before.frames_per_step);
    if (tick_player_hook)
        tick_player_hook = before.mode == host::TimeMode::virtual_time ? tick_virtual_card_and_poll : tick_player_poll;
}

// The state before the next frame at the reference pace becomes a keyframe
// when it is the first frame at or after the next keyframe's tick.
void keep_keyframe_if_due() {
    Engine& e = engine();
    const uint64_t frame = host::timer_frames_served();
    if (!e.keyframes.empty() && frame <= e.keyframes.back().frame) return;
    const uint32_t next_tick = static_cast<uint32_t>(e.keyframes.size()) * keyframe_ticks;
    if (next_tick >= show_end_tick || frame < first_frame_at_or_after(next_tick)) return;
    e.keyframes.push_back(Keyframe{frame, snapshot()});
}

// One frame of the show without presenting it and without reading keys.
void run_frame_quietly() {
    host::service_timer();
    frame_routine();
}

void note_cursor() {
    Engine& e = engine();
    e.cursor = snapshot();
    e.cursor_frame = host::timer_frames_served();
    if (tick_count >= show_end_tick) e.ahead_done = true;
}

// Real time goes on from the state the machine is in now: machine time is
// where the cards' output is (or the ticks, without a card), the audio
// device drops what it holds of the old moment, and the next frame goes on
// the screen at once.
void rebase_live_run() {
    const double seconds =
        tick_player_hook ? static_cast<double>(host::audio_frames_rendered()) / host::audio_output_rate
                         : static_cast<double>(host::timer_ticks_delivered()) / host::timer_rate_hz();
    host::set_machine_seconds(seconds);
    host::restart_presenting();
}

}  // namespace

uint64_t first_frame_at_or_after(uint32_t tick) {
    const uint64_t n = static_cast<uint64_t>(tick) * host::reference_frames_per_step;
    return (n + host::reference_ticks_per_step - 1) / host::reference_ticks_per_step;
}

void seek_engine_clock_started() {
    Engine& e = engine();
    host::IrqOff off;
    e.keyframes.clear();
    e.keyframes.push_back(Keyframe{host::timer_frames_served(), snapshot()});
    e.cursor = e.keyframes.front().state;
    e.cursor_frame = e.keyframes.front().frame;
    e.ahead_done = false;
    e.started = true;
}

bool seek_engine_run_ahead(double budget_seconds, uint64_t stop_frame) {
    Engine& e = engine();
    if (!e.started || e.ahead_done || e.cursor.empty() || preparation_active()) return false;
    const auto start = Clock::now();
    host::IrqOff off;
    const Snapshot live = snapshot();
    restore(e.cursor);
    const RunMode mode = enter_reference_run();
    do {
        keep_keyframe_if_due();
        if (tick_count >= show_end_tick || host::timer_frames_served() >= stop_frame) break;
        run_frame_quietly();
    } while (seconds_since(start) + e.slice_tail_seconds < budget_seconds);
    const auto tail = Clock::now();
    keep_keyframe_if_due();
    note_cursor();
    leave_reference_run(mode);
    restore(live);
    e.slice_tail_seconds = seconds_since(tail);
    return true;
}

namespace {

// The nearest state at or before `target` the engine has: a keyframe, the
// cursor, or the state a preparation reached.
const Snapshot* nearest_state(uint64_t target, uint64_t& frame) {
    Engine& e = engine();
    const Snapshot* from = &e.keyframes.front().state;
    frame = e.keyframes.front().frame;
    for (const Keyframe& k : e.keyframes) {
        if (k.frame > target) break;
        from = &k.state;
        frame = k.frame;
    }
    if (!e.cursor.empty() && e.cursor_frame <= target && e.cursor_frame > frame) {
        from = &e.cursor;
        frame = e.cursor_frame;
    }
    if (!e.approach.empty() && e.approach_frame <= target && e.approach_frame > frame) {
        from = &e.approach;
        frame = e.approach_frame;
    }
    return from;
}

// A preparation under way. The machine is stopped while a seek is prepared
// and nothing but the engine runs the show meanwhile, so between two slices
// it stays where the last one left it, in the reference run: only the first
// slice keeps the live state and restores the state to start from, and only
// the last one keeps the state reached and puts the live state back. (A
// snapshot and a restore of the whole machine in every slice took the page
// most of a slice that must end before its next animation frame.)
struct Preparation {
    bool active = false;
    uint64_t target = 0;
    bool ahead = false;  // running ahead from the cursor; else on from the nearest state
    Snapshot live;
    RunMode mode;
};

Preparation& preparation() {
    static Preparation p;
    return p;
}

bool preparation_active() { return preparation().active; }

// Ends the preparation under way: the state reached is kept (the cursor
// when running ahead, else the approach) and the live state comes back.
void end_preparation() {
    Preparation& p = preparation();
    if (!p.active) return;
    Engine& e = engine();
    host::IrqOff off;
    if (p.ahead) {
        keep_keyframe_if_due();
        note_cursor();
    } else {
        e.approach = snapshot();
        e.approach_frame = host::timer_frames_served();
    }
    leave_reference_run(p.mode);
    restore(p.live);
    p = Preparation{};
}

}  // namespace

bool seek_engine_prepare(uint32_t tick, double budget_seconds) {
    Engine& e = engine();
    Preparation& p = preparation();
    const uint64_t target = seek_target_frame(tick);
    if (p.active && p.target != target) end_preparation();  // another target
    const auto start = Clock::now();
    host::IrqOff off;
    if (!p.active) {
        if (seek_engine_near(tick)) return true;
        p.live = snapshot();
        p.target = target;
        // Past everything made so far: running ahead makes the keyframes on
        // the way too (up to the target's own frame at most).
        p.ahead = !e.ahead_done && target > e.cursor_frame;
        uint64_t from_frame = 0;
        restore(p.ahead ? e.cursor : *nearest_state(target, from_frame));
        p.mode = enter_reference_run();
        p.active = true;
    }
    const auto there = [&] { return host::timer_frames_served() >= target || tick_count >= show_end_tick; };
    // (Only the last slice ends with a snapshot and a restore; it may go
    // past its budget by that much, once.)
    do {  // a frame at least, however little time there is
        if (p.ahead) keep_keyframe_if_due();
        if (there()) break;
        run_frame_quietly();
    } while (seconds_since(start) < budget_seconds);
    if (there()) end_preparation();
    return false;
}

void seek_engine_abandon() { end_preparation(); }

bool seek_engine_seek(uint32_t tick) {
    Engine& e = engine();
    end_preparation();
    if (!e.started || e.keyframes.empty()) return false;
    const auto start = Clock::now();
    const uint64_t target = seek_target_frame(tick);
    host::IrqOff off;
    // The nearest state at or before the target: a keyframe, the cursor
    // when it lies between the last keyframe and the target, or the state a
    // preparation reached.
    uint64_t from_frame = 0;
    const Snapshot start_state = *nearest_state(target, from_frame);  // the cursor may be replaced below
    e.approach = Snapshot{};
    e.approach_frame = 0;
    restore(start_state);
    const RunMode mode = enter_reference_run();
    uint64_t frames_run = 0;
    for (;;) {
        keep_keyframe_if_due();
        if (host::timer_frames_served() >= target || tick_count >= show_end_tick) break;
        run_frame_quietly();
        ++frames_run;
    }
    if (host::timer_frames_served() > e.cursor_frame) note_cursor();
    leave_reference_run(mode);
    rebase_live_run();
    e.stats.last_seek_ms = seconds_since(start) * 1000.0;
    e.stats.frames_run_last_seek = frames_run;
    return true;
}

bool seek_engine_near(uint32_t tick) {
    Engine& e = engine();
    if (!e.started || e.keyframes.empty()) return true;
    const uint64_t target = seek_target_frame(tick);
    uint64_t from_frame = 0;
    nearest_state(target, from_frame);
    return from_frame + near_frames >= target;
}

uint64_t seek_target_frame(uint32_t tick) {
    return first_frame_at_or_after(tick < show_end_tick ? tick : show_end_tick - 1);
}

SeekStats seek_stats() {
    Engine& e = engine();
    SeekStats s = e.stats;
    s.keyframes = e.keyframes.size();
    s.owned_bytes = 0;
    for (const Keyframe& k : e.keyframes) s.owned_bytes += snapshot_info(k.state).owned_bytes;
    if (!e.cursor.empty()) s.owned_bytes += snapshot_info(e.cursor).owned_bytes;
    s.ahead_tick = e.cursor.empty() ? 0 : snapshot_info(e.cursor).tick;
    s.ahead_done = e.ahead_done;
    return s;
}

namespace {

// A slice of running ahead before the platform's turn (after a present, or
// in a paused wait), as long as the platform allows; none when that is too
// short (the platform's turn comes first).
bool run_ahead_in_turn() {
    const double budget =
        std::min(ahead_slice_seconds, host::platform_turn_left_seconds() - slice_overshoot_seconds);
    if (budget < least_slice_seconds) return false;
    return seek_engine_run_ahead(budget);
}

}  // namespace

void install_seek_engine() {
    attach_viewer(true);
    // The keys in the port stay the live run's across every restore the
    // engine does (running ahead, seeks).
    host::keep_keyboard_on_restore(true);
    set_seek_engine(
        seek_engine_seek,
        [](uint32_t tick) {
            return seek_engine_prepare(tick, std::min(prepare_slice_seconds, host::platform_turn_left_seconds()));
        },
        seek_engine_abandon);
    set_viewer_work(seek_engine_clock_started, nullptr);
    // The rest of the platform's turn after a present is the idle time.
    host::set_idle_work([] {
        // Idle time only: not while the loop is behind machine time.
        if (host::time_mode() != host::TimeMode::real || !host::reference_pacing()) return false;
        // (Machine time moves in the audio device's chunks, a frame or two
        // at a time: only a loop further behind than that skips it.)
        if (host::machine_frame_now() > host::timer_frames_served() + idle_frames_behind) return false;
        // With a device that keeps a lead (the page's), only while the
        // machine is well ahead of the moment heard: a slice costs a
        // snapshot and a restore whatever its budget, which a slow host
        // needs for the show itself (its frames stay near the sound's
        // floor), and after the start or a seek the lead is built first.
        const double lead = host::audio_device_lead();
        if (lead > 0 && host::frame_seconds(host::timer_frames_served()) < host::heard_seconds() + lead * 0.75)
            return false;
        return run_ahead_in_turn();
    });
    // Paused, the whole of the wait is idle time.
    host::set_paused_work(run_ahead_in_turn);
    // Waiting for the start, too, in longer slices: nothing is drawn.
    set_viewer_waiting_work([] {
        return seek_engine_run_ahead(std::min(prepare_slice_seconds, host::platform_turn_left_seconds()));
    });
}

void reset_seek_engine() {
    preparation() = Preparation{};
    Engine& e = engine();
    e.started = false;
    e.keyframes.clear();
    e.cursor = Snapshot{};
    e.cursor_frame = 0;
    e.ahead_done = false;
    e.approach = Snapshot{};
    e.approach_frame = 0;
    e.slice_tail_seconds = 0;
    e.stats = SeekStats{};
}

namespace {

// The engine's snapshots belong to the live run; a reset drops them.
const host::StateRegistration seek_engine_state{host::StateEntry{
    .order = 376,
    .name = "seek_engine",
    .reset = reset_seek_engine,
}};

}  // namespace

}  // namespace ag
