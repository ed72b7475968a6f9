// SPDX-License-Identifier: MIT
// Channel 0 of the virtual PC's timer: programmed by divisor from the
// 1193182 Hz clock, it raises line 0. Ticks are delivered on the main thread:
// service_timer() runs the line-0 handler once for every tick that has fallen
// due, in order, by the monotonic clock (real time) or by a fixed rule of
// frames per tick (virtual time).
#pragma once
#include <cstdint>

namespace ag::host {

constexpr double pit_clock_hz = 1193182.0;

// Command byte 0x36 then the divisor's low and high byte; 0 means 65536.
void set_timer_divisor(uint16_t divisor);
uint16_t timer_divisor();
double timer_rate_hz();

// Runs every due tick's interrupt handler. Called by the frame loop just
// before each call of the frame routine.
void service_timer();
// Ticks delivered since the divisor was last programmed (any thread).
uint64_t timer_ticks_delivered();
// Whether the divisor has been programmed since the last reset.
bool timer_programmed();
// Real time at the reference pace: the index of the frame about to be drawn
// (the one service_timer last served ticks for).
uint64_t timer_frame_index();
// Frames served (service_timer calls) since the timer was programmed.
uint64_t timer_frames_served();
// Real time: frames the loop skipped to keep its time since the timer was
// reset (never drawn; a slow host draws fewer).
uint64_t timer_frames_skipped();

void reset_timer();

}  // namespace ag::host
