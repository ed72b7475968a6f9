// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: the chosen sound device goes on the bus, the
// player starts with the embedded module and plays a few timer ticks of the
// virtual card, then stops. Any way the program would end (exit_to_dos) is a
// clean end; anything else (a sanitizer report, an uncaught exception) is a
// finding.
#pragma once
#include "host/dos/dos.h"
#include "host/machine/timer.h"
#include "runtime/player_calls.h"
#include "runtime/timeline.h"

namespace ag::fuzz {

inline void play_chosen_device(int ticks) {
    try {
        player_setup();
        if (!tick_player_hook) return;  // no sound
        host::set_timer_divisor(tick_divisor);
        player_go();
        for (int i = 0; i < ticks; ++i) tick_player_hook();
        player_finish();
    } catch (const host::ProgramExit&) {
    }
}

}  // namespace ag::fuzz
