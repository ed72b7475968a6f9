// SPDX-License-Identifier: MIT
// The 30 Hz timeline clock and the phase dispatcher.
#pragma once
#include <cstdint>

namespace ag {

using Routine = void (*)();

constexpr int phase_count = 40;
constexpr uint32_t show_end_tick = 3900;
// 1193182 / 39772 = 30.0006 ticks per second.
constexpr uint16_t tick_divisor = 39772;

extern uint32_t tick_count;
extern uint32_t phase_index;
extern const uint32_t phase_start_table[phase_count];
extern Routine const phase_handler_table[phase_count];
// The routine the frame loop calls next; its load-time value is frame_flares.
extern Routine frame_routine;

// The music player's turn on every tick (player_poll); null means no sound
// was chosen and the tick gives the player nothing.
extern Routine tick_player_hook;

void clock_start();
void clock_stop();
void tick_handler();
void ack_only_handler();

void reset_timeline();

}  // namespace ag
