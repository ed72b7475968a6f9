// SPDX-License-Identifier: MIT
#include "viewer/seek.h"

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
#include "viewer/snapshot.h"
#include "runtime/timeline.h"
#include "viewer/viewer.h"

namespace ag {

namespace {

using Clock = std::chrono::steady_clock;

// A slice of running ahead between two frames: well inside a frame's time
// at 70 frames per second, so the live show never waits for it.
constexpr double ahead_slice_seconds = 0.006;
constexpr uint64_t idle_frames_behind = 4;
// A slice of preparing a far seek, while the show waits for it: long enough
// that most of the time goes to it, short enough that keys, the window and
// the page's painting are answered in between.
constexpr double prepare_slice_seconds = 0.04;
// A seek needs no preparation when a state lies at most this many frames
// (half a second of show) before its target.
constexpr uint64_t near_frames = 35;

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
    SeekStats stats;
};

Engine& engine() {
    static Engine e;
    return e;
}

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
    if (!e.started || e.ahead_done || e.cursor.empty()) return false;
    const auto start = Clock::now();
    host::IrqOff off;
    const Snapshot live = snapshot();
    restore(e.cursor);
    const RunMode mode = enter_reference_run();
    do {
        keep_keyframe_if_due();
        if (tick_count >= show_end_tick || host::timer_frames_served() >= stop_frame) break;
        run_frame_quietly();
    } while (seconds_since(start) < budget_seconds);
    keep_keyframe_if_due();
    note_cursor();
    leave_reference_run(mode);
    restore(live);
    return true;
}

bool seek_engine_seek(uint32_t tick) {
    Engine& e = engine();
    if (!e.started || e.keyframes.empty()) return false;
    const auto start = Clock::now();
    if (tick >= show_end_tick) tick = show_end_tick - 1;
    const uint64_t target = first_frame_at_or_after(tick);
    host::IrqOff off;
    // The nearest state at or before the target: a keyframe, or the cursor
    // when it lies between the last keyframe and the target.
    const Snapshot* from = &e.keyframes.front().state;
    uint64_t from_frame = e.keyframes.front().frame;
    for (const Keyframe& k : e.keyframes) {
        if (k.frame > target) break;
        from = &k.state;
        from_frame = k.frame;
    }
    if (e.cursor_frame <= target && e.cursor_frame > from_frame) {
        from = &e.cursor;
        from_frame = e.cursor_frame;
    }
    const Snapshot start_state = *from;  // the cursor may be replaced below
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
    if (!e.started || e.ahead_done || e.cursor.empty()) return true;
    return e.cursor_frame + near_frames >= seek_target_frame(tick);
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

void install_seek_engine() {
    attach_viewer(true);
    // The keys in the port stay the live run's across every restore the
    // engine does (running ahead, seeks).
    host::keep_keyboard_on_restore(true);
    set_seek_engine(seek_engine_seek, [](uint32_t tick) {
        if (seek_engine_near(tick)) return true;
        // Up to the target's own frame at most: the cursor lands on it or
        // within half a second of it, and the seek runs the rest.
        seek_engine_run_ahead(prepare_slice_seconds, seek_target_frame(tick));
        return false;
    });
    set_viewer_work(seek_engine_clock_started, [] {
        // Idle time only: not while the loop is behind machine time.
        if (host::time_mode() != host::TimeMode::real || !host::reference_pacing()) return;
        // (Machine time moves in the audio device's chunks, a frame or two
        // at a time: only a loop further behind than that skips it.)
        if (host::machine_frame_now() > host::timer_frames_served() + idle_frames_behind) return;
        // With a device that keeps a lead (the page's), only while the
        // machine is well ahead of the moment heard: a slice costs a
        // snapshot and a restore whatever its budget, which a slow host
        // needs for the show itself (its frames stay near the sound's
        // floor), and after the start or a seek the lead is built first.
        const double lead = host::audio_device_lead();
        if (lead > 0 && host::frame_seconds(host::timer_frames_served()) < host::heard_seconds() + lead * 0.75) return;
        seek_engine_run_ahead(ahead_slice_seconds);
    });
    // Paused, the whole of the wait is idle time.
    host::set_paused_work([] { return seek_engine_run_ahead(ahead_slice_seconds); });
}

void reset_seek_engine() {
    Engine& e = engine();
    e.started = false;
    e.keyframes.clear();
    e.cursor = Snapshot{};
    e.cursor_frame = 0;
    e.ahead_done = false;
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
