// SPDX-License-Identifier: MIT
// Seeking in the live show. A live run in real time draws exactly the frames
// of a render at the reference pace (7 frames every 3 ticks) and plays its
// samples, so the show at any tick is a state of that render. The engine
// keeps snapshots of it at the reference pace: the show's first state, then
// one every keyframe_ticks, made ahead of the live show in the frame loop's
// idle time (the live state swapped out, the ahead state run in virtual time
// without presenting, then swapped back). A seek restores the nearest one at
// or before the target and runs on, without presenting, to the first frame
// drawn at or after the target; then real time goes on from there with the
// audio feed and the clock rebased, and that frame goes on the screen at once.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ag {

constexpr uint32_t keyframe_ticks = 60;  // a snapshot every 2 s of show

// Installs the engine as the viewer's (the programs that show the show live).
void install_seek_engine();

struct SeekStats {
    std::size_t keyframes = 0;
    std::size_t owned_bytes = 0;  // by all the engine's snapshots, shared memory not counted
    uint32_t ahead_tick = 0;      // how far the snapshots made ahead reach
    bool ahead_done = false;      // up to the show's end
    double last_seek_ms = 0;      // the last seek, from its start to the state at its target
    uint64_t frames_run_last_seek = 0;
};
SeekStats seek_stats();

// The frame the state before it must be at for the first frame drawn at or
// after `tick`, at the reference pace: the least f with floor(3f/7) >= tick.
uint64_t first_frame_at_or_after(uint32_t tick);

// Parts of the engine the tests and benchmarks drive directly.
// The show's first state (the clock has just started, interrupts held off).
void seek_engine_clock_started();
// One slice of running ahead, never past `stop_frame`; false when there is
// nothing left to make.
bool seek_engine_run_ahead(double budget_seconds, uint64_t stop_frame = UINT64_MAX);
// Puts the machine at `tick` (the state before the first frame drawn at or
// after it). False when the engine has no state to start from.
bool seek_engine_seek(uint32_t tick);
// Whether a seek to `tick` is quick: a state the engine has (a keyframe, the
// cursor, or what a preparation reached) lies at most a few frames before
// its frame. Any other seek is prepared first in slices (seek_engine_prepare),
// so that the program answers, and the page paints, between them instead of
// running the whole way at once.
bool seek_engine_near(uint32_t tick);
// One slice of at most `budget_seconds` towards a seek to `tick`: running
// ahead (keyframes kept on the way) when the target lies past everything
// made so far, else running on from the nearest state behind it; the live
// state is kept. True, doing nothing, once the seek is near.
// Between two slices of one preparation the machine stays in the state the
// last one reached (the machine is stopped meanwhile); the last slice, a
// seek, or seek_engine_abandon puts the live state back.
bool seek_engine_prepare(uint32_t tick, double budget_seconds);
// A preparation given up (Esc): the live state comes back.
void seek_engine_abandon();
// The frame a seek to `tick` puts the machine before.
uint64_t seek_target_frame(uint32_t tick);

void reset_seek_engine();

}  // namespace ag
