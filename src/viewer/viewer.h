// SPDX-License-Identifier: MIT
// The viewer's controls over the running show, the same on the desktop and in
// the page: pause (Space), jumps to the previous or next phase (Left, Right),
// 5 s back or on (Shift with them), the show's first tick (Home), and a seek
// to any tick (the page's timeline, a link to a moment). Without controls the
// show runs exactly as a render at the reference pace; the show itself never
// sees these keys.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "host/machine/viewer_input.h"

namespace ag {

// The commands are the keys the platforms hand on (host/machine/viewer_input.h).
using ViewerCommand = host::ViewerKey;

constexpr uint32_t ticks_per_second = 30;
constexpr uint32_t viewer_phase_count = 39;
// A Left within this many ticks of a phase's start goes to the one before.
constexpr uint32_t previous_phase_grace_ticks = 30;
constexpr uint32_t jump_ticks = 5 * ticks_per_second;

// Main thread. Commands outside the show are ignored (false); so are seeks
// when the program has no seeking engine.
bool viewer_command(ViewerCommand c);
bool viewer_seek(uint32_t tick);
// Before the show starts: it starts live at this tick instead of 0.
void viewer_set_start_tick(uint32_t tick);
// Before the show starts: it waits at its first frame, the machine stopped
// and nothing drawn, until viewer_release_start() (the page: the visitor's
// first click, tap or key). Meanwhile the start tick's seek is prepared and
// then the engine's waiting work runs, so that the show starts at once.
void viewer_hold_start();
void viewer_release_start();
bool viewer_start_held();
// Held, and the start tick's seek is prepared: the release starts the show
// at once.
bool viewer_start_ready();

bool viewer_paused();
// Between the show's first frame and its end.
bool viewer_in_show();
// The tick of the frame on the screen (real time), or of the last frame
// drawn; while a seek is pending, its target (the timeline follows at once).
uint32_t viewer_tick();
// A seek far ahead is being prepared: the machine has stopped for it.
bool viewer_seeking();
// The phase a tick belongs to (1..39), and the first tick of a phase.
uint32_t phase_of_tick(uint32_t tick);
uint32_t viewer_phase();
uint32_t viewer_phase_start(uint32_t phase);
// "Afterglow - vuox"; while paused, and for two seconds after a jump, with
// the time and the phase: "Afterglow - vuox - paused 01:05 phase 18".
std::string viewer_title();
// Where a command goes from a tick (the jumps' arithmetic); nullopt-like -1
// when it goes nowhere (Right in the last phase).
int64_t command_target(ViewerCommand c, uint32_t from_tick);

// The engine that puts the machine at a tick: returns false when it cannot.
// Called by the frame loop between two frames.
using SeekEngine = std::function<bool(uint32_t tick)>;
// Prepares a seek in slices: true once the engine can reach `tick` quickly,
// otherwise does one slice of the work towards it and returns false.
using SeekPreparation = std::function<bool(uint32_t tick)>;
// `abandon` is called when a seek being prepared is given up (Esc).
void set_seek_engine(SeekEngine engine, SeekPreparation prepare = nullptr, std::function<void()> abandon = nullptr);
// Work the engine does at the show's first state (the clock has just
// started, interrupts held off) and between two frames (its idle time).
void set_viewer_work(std::function<void()> clock_started, std::function<void()> between_frames);
// Work while the show waits for its start (viewer_hold_start), once the start
// tick's seek is prepared: a slice at a time; false when there is none left.
void set_viewer_waiting_work(std::function<bool()> work);
void viewer_clock_started();

// The frame loop: before each frame (a pending seek, the title), and at the
// show's start and end.
void viewer_show_started();
void viewer_before_frame();
void viewer_show_ended();

void reset_viewer();

// Puts the viewer at the show's frame loop (run_options.hooks): its commands
// and seeks before each frame, its work when the clock starts. With
// `keep_shared_state`, the show's first state also becomes the baseline that
// snapshots share (mark_shared_state), before the viewer's own work. Set
// after reset_everything, which clears the hooks with the run options.
void attach_viewer(bool keep_shared_state);

}  // namespace ag
