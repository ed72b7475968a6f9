// SPDX-License-Identifier: MIT
// Machine time: the one clock of the virtual PC for the timer's ticks, the
// cards' samples and the frames. In virtual time it is the timer's fixed
// rule (timer.h). In real time, while an audio device is open, it is the
// cards' output the device has taken since the timer was programmed, so the
// sound device paces the machine (it survives stalls, pauses and device
// clocks that drift from the system's); without a device it is the monotonic
// wall clock, counted only while not paused.
#pragma once
#include <cstdint>

namespace ag::host {

// The reference pace of the frame loop: 7 frames every 3 ticks, 70 per
// second of show, the refresh of the original display mode.
constexpr unsigned reference_frames_per_step = 7;
constexpr unsigned reference_ticks_per_step = 3;

// Machine time starts over at 0 (the timer calls it when programmed).
void restart_machine_clock();
// Seconds of machine time since the timer was programmed.
double machine_seconds();
// After a seek: machine time is `seconds` from now on (the feed's total with
// an audio device, the wall clock without).
void set_machine_seconds(double seconds);
// The moment being heard, in machine time: machine time less what the audio
// device holds between the feed and the listener (its queue and latency).
// Equals machine_seconds() without a device.
double heard_seconds();

// Hidden or minimised: the wall clock stops and the audio device pauses, so
// picture and sound stop together and go on from the same moment.
void set_machine_paused(bool paused);
bool machine_paused();
// The viewer's pause (Space): the same stop, for its own reason, so that
// showing a hidden window again does not end it, nor the other way round.
// machine_paused() is true while any of the reasons holds.
void set_machine_held(bool held);
bool machine_held();
// A seek far ahead is being prepared in slices between which the platform
// gets its turn: the same stop, for a third reason, so the live show neither
// plays on nor underruns meanwhile.
void set_machine_seeking(bool seeking);

// Tests: the wall clock (machine time without sound) runs at `rate` times
// real time from now on, so a loaded machine can keep the reference pace
// without skipping frames. 1 is real time.
void set_wall_clock_rate(double rate);

// Real time: frames at the reference pace in machine time (true, the
// default), or ticks by machine time and frames as fast as they come.
void set_reference_pacing(bool on);
bool reference_pacing();
// Real time at the reference pace: the index of the frame that machine time
// has reached (frame f falls due at machine time f/70 s, in timer periods).
uint64_t machine_frame_now();
// Machine time of frame f at the reference pace, in seconds.
double frame_seconds(uint64_t frame);
// Machine time of tick t (timer periods since the timer was programmed).
double tick_seconds(uint64_t tick);
// The first frame at the reference pace whose machine time is at or after
// `seconds`.
uint64_t frame_at_or_after(double seconds);

// With an audio device that keeps a lead (the page's), the machine runs
// ahead of the moment heard by up to that lead: the sound is fed that far
// ahead, and the frames wait in the present queue for their moment. The
// sound can be fed no further than the ticks allow (the feed's margin), so
// the ticks, and the frames that deliver them, must stay ahead of the
// moment heard: this is the machine time a frame drawn now must be at or
// after, half a second past the moment heard (at most half the lead). After
// the clock starts and after a seek the machine builds its lead first: the
// floor is the moment heard for a quarter of a second of sound, then rises
// half a second a second, so a host that keeps up (drawing at one and a half
// times real time while it builds its lead) draws every frame, and a slow
// one skips from the first second.
// -infinity without such a device (the rule of frames_behind: the wall
// clock, or the desktop's feed).
double sound_floor_seconds();

void reset_machine_clock();

}  // namespace ag::host
