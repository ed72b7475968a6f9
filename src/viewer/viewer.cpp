// SPDX-License-Identifier: MIT
#include "viewer/viewer.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "host/machine/clock.h"
#include "host/machine/cpu.h"
#include "host/machine/display.h"
#include "host/machine/keyboard.h"
#include "host/machine/state_registry.h"
#include "host/machine/viewer_input.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"
#include "viewer/snapshot.h"

namespace ag {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto title_after_jump = std::chrono::seconds(2);
constexpr const char* base_title = "Afterglow - vuox";

struct ViewerState {
    bool in_show = false;
    std::optional<uint32_t> pending_seek;
    std::optional<uint32_t> start_tick;
    SeekEngine engine;
    SeekPreparation prepare;
    std::function<void()> abandon;
    std::function<void()> clock_started_work, between_frames_work;
    std::function<bool()> waiting_work;
    // The show waits for its start (held by the platform until released),
    // and is ready for it.
    bool start_held = false;
    bool start_ready = false;
    Clock::time_point last_jump{};
    bool jumped = false;
    // The tick the last seek landed on, until a frame of it is on the screen.
    std::optional<uint32_t> landed;
    // A far seek is being prepared (the machine stopped meanwhile).
    bool preparing = false;
};

ViewerState& state() {
    static ViewerState v;
    return v;
}

std::string clock_text(uint32_t tick) {
    const uint32_t seconds = tick / ticks_per_second;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u", seconds / 60, seconds % 60);
    return buf;
}

void update_title() { host::set_viewer_title(viewer_title()); }

bool key_handler(host::ViewerKey key) { return viewer_command(key); }

}  // namespace

uint32_t phase_of_tick(uint32_t tick) {
    uint32_t phase = 1;
    while (phase < viewer_phase_count && phase_start_table[phase] <= tick) ++phase;
    return phase;
}

uint32_t viewer_phase_start(uint32_t phase) {
    if (phase < 1) phase = 1;
    if (phase > viewer_phase_count) phase = viewer_phase_count;
    return phase_start_table[phase - 1];
}

int64_t command_target(ViewerCommand c, uint32_t from) {
    const uint32_t last = show_end_tick - 1;
    const uint32_t phase = phase_of_tick(from);
    switch (c) {
    case ViewerCommand::previous_phase: {
        const uint32_t start = viewer_phase_start(phase);
        if (from - start < previous_phase_grace_ticks && phase > 1) return viewer_phase_start(phase - 1);
        return start;
    }
    case ViewerCommand::next_phase:
        if (phase >= viewer_phase_count) return -1;
        return viewer_phase_start(phase + 1);
    case ViewerCommand::back_5s:
        return from > jump_ticks ? from - jump_ticks : 0;
    case ViewerCommand::forward_5s:
        return from + jump_ticks < last ? from + jump_ticks : last;
    case ViewerCommand::home:
        return 0;
    case ViewerCommand::toggle_pause:
        break;
    }
    return -1;
}

bool viewer_command(ViewerCommand c) {
    ViewerState& v = state();
    if (!v.in_show) return false;
    if (c == ViewerCommand::toggle_pause) {
        host::set_machine_held(!host::machine_held());
        update_title();
        return true;
    }
    if (!v.engine) return false;
    const uint32_t from = viewer_tick();
    const int64_t target = command_target(c, from);
    if (target < 0) return true;  // taken, but there is nowhere to go
    return viewer_seek(static_cast<uint32_t>(target));
}

bool viewer_seek(uint32_t tick) {
    ViewerState& v = state();
    if (!v.in_show || !v.engine) return false;
    if (tick >= show_end_tick) tick = show_end_tick - 1;
    v.pending_seek = tick;
    v.jumped = true;
    v.last_jump = Clock::now();
    host::request_frame_loop_attention();
    update_title();
    return true;
}

void viewer_set_start_tick(uint32_t tick) {
    if (tick >= show_end_tick) tick = show_end_tick - 1;
    state().start_tick = tick;
}

void viewer_hold_start() { state().start_held = true; }

void viewer_release_start() {
    ViewerState& v = state();
    if (!v.start_held) return;
    v.start_held = false;
    // Not ready yet: from now on the seek is being prepared, as any far seek
    // (the platform keeps the sound stopped until it lands).
    if (!v.start_ready && v.pending_seek) v.preparing = true;
    host::request_frame_loop_attention();
}

bool viewer_start_held() { return state().start_held; }
bool viewer_start_ready() { return state().start_held && state().start_ready; }

bool viewer_paused() { return host::machine_held(); }
bool viewer_in_show() { return state().in_show; }

bool viewer_seeking() { return state().preparing; }

uint32_t viewer_tick() {
    ViewerState& v = state();
    if (v.pending_seek) return *v.pending_seek;
    if (v.landed) return *v.landed;
    if (host::time_mode() == host::TimeMode::real && host::reference_pacing())
        return static_cast<uint32_t>(host::shown_tick());
    return tick_count;
}

uint32_t viewer_phase() { return phase_of_tick(viewer_tick()); }

std::string viewer_title() {
    ViewerState& v = state();
    if (!v.in_show) return base_title;
    const bool paused = host::machine_held();
    const bool recent = v.jumped && Clock::now() - v.last_jump < title_after_jump;
    if (!paused && !recent) return base_title;
    const uint32_t tick = viewer_tick();
    std::string t = base_title;
    t += " - ";
    if (paused) t += "paused ";
    t += clock_text(tick);
    t += " phase " + std::to_string(phase_of_tick(tick));
    return t;
}

void set_seek_engine(SeekEngine engine, SeekPreparation prepare, std::function<void()> abandon) {
    state().engine = std::move(engine);
    state().prepare = std::move(prepare);
    state().abandon = std::move(abandon);
}

void set_viewer_work(std::function<void()> clock_started, std::function<void()> between_frames) {
    state().clock_started_work = std::move(clock_started);
    state().between_frames_work = std::move(between_frames);
}

void set_viewer_waiting_work(std::function<bool()> work) { state().waiting_work = std::move(work); }

void viewer_clock_started() {
    if (state().clock_started_work) state().clock_started_work();
}

void viewer_show_started() {
    ViewerState& v = state();
    v.in_show = true;
    host::set_viewer_key_handler(key_handler);
    if (v.start_tick && *v.start_tick > 0) {
        v.pending_seek = *v.start_tick;
        host::request_frame_loop_attention();
    }
    v.start_tick.reset();
}

namespace {

// A seek far past everything the engine has made is prepared in slices. The
// machine stops meanwhile (the picture stays, the sound gives silence rather
// than playing on and running dry), and the platform gets its turn between
// slices: the window's events, the page's painting and controls. A seek
// asked for meanwhile replaces the target; Esc abandons it, so the next frame
// reads Esc and the show ends at once.
// Returns whether the machine was stopped for it (the caller lets it go on
// once the seek has landed, so nothing of the old moment plays in between).
bool prepare_pending_seek() {
    ViewerState& v = state();
    bool stopped = false;
    while (v.pending_seek && v.prepare && !v.prepare(*v.pending_seek)) {
        if (!stopped) {
            host::set_machine_seeking(true);
            stopped = true;
        }
        // The jump is still going on: the title keeps its time and phase.
        v.preparing = true;
        v.jumped = true;
        v.last_jump = Clock::now();
        update_title();
        host::give_platform_a_turn();
        host::clear_frame_loop_attention();
        if (host::scan_code_waiting(host::scan_esc)) {
            v.pending_seek.reset();
            if (v.abandon) v.abandon();
        }
    }
    v.preparing = false;
    return stopped;
}

// The show waits for its start: the machine stopped, the start tick's seek
// prepared and then the waiting work done a slice at a time, with a moment
// for the platform between slices (its events, the visitor's gesture), and
// its turn when nothing is left. Returns whether the machine was stopped.
bool wait_for_start() {
    ViewerState& v = state();
    if (!v.start_held) return false;
    host::set_machine_seeking(true);
    while (v.start_held) {
        bool busy = v.pending_seek && v.prepare && !v.prepare(*v.pending_seek);
        v.start_ready = !busy;
        if (!busy && v.waiting_work) busy = v.waiting_work();
        if (busy)
            host::give_platform_a_moment();
        else
            host::give_platform_a_turn();
        host::clear_frame_loop_attention();
    }
    v.start_ready = false;
    // The first frame goes on the screen as soon as it is drawn, as after a
    // seek (its sound follows within the device's latency).
    host::restart_presenting();
    return true;
}

}  // namespace

void viewer_before_frame() {
    ViewerState& v = state();
    host::clear_frame_loop_attention();
    bool stopped = wait_for_start();
    stopped = prepare_pending_seek() || stopped;
    if (v.pending_seek) {
        const uint32_t target = *v.pending_seek;
        v.pending_seek.reset();
        if (v.engine && v.engine(target)) v.landed = target;
        if (stopped) v.last_jump = Clock::now();
    } else if (v.landed && host::shown_tick() >= *v.landed) {
        v.landed.reset();
    }
    if (stopped) host::set_machine_seeking(false);
    if (v.between_frames_work) v.between_frames_work();
    update_title();
}

void viewer_show_ended() {
    ViewerState& v = state();
    v.in_show = false;
    v.pending_seek.reset();
    v.landed.reset();
    host::set_machine_held(false);
    host::set_viewer_key_handler(nullptr);
    host::clear_frame_loop_attention();
    update_title();
}

void reset_viewer() {
    ViewerState& v = state();
    v.in_show = false;
    v.preparing = false;
    v.start_held = false;
    v.start_ready = false;
    v.pending_seek.reset();
    v.start_tick.reset();
    v.jumped = false;
    v.landed.reset();
    // The engine stays: the program installs it once, as it does its platforms.
}

namespace {

// The viewer's pause, pending seek and title: reset only (a snapshot is taken
// and restored between frames, where none of it is the show's state).
const host::StateRegistration viewer_state{host::StateEntry{
    .order = 375,
    .name = "viewer",
    .reset = reset_viewer,
}};

}  // namespace

void attach_viewer(bool keep_shared_state) {
    RunOptions::Hooks& h = run_options.hooks;
    h.clock_started = keep_shared_state ? +[] {
        mark_shared_state();
        viewer_clock_started();
    } : viewer_clock_started;
    h.show_started = viewer_show_started;
    h.before_frame = viewer_before_frame;
    h.show_ended = viewer_show_ended;
}

}  // namespace ag
