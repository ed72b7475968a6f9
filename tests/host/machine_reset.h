// SPDX-License-Identifier: MIT
// The devices' and cards' tests start from a machine at power-on without the
// DOS front above it: every part resets itself, in the order reset_host uses
// (the audio output first, so no audio thread is left running; the cards
// take themselves off the bus and the output; then the bus).
#pragma once
#include "host/cards/gus_card.h"
#include "host/cards/sb_card.h"
#include "host/machine/audio_out.h"
#include "host/machine/console.h"
#include "host/machine/cpu.h"
#include "host/machine/display.h"
#include "host/machine/interrupts.h"
#include "host/machine/keyboard.h"
#include "host/machine/memory_map.h"
#include "host/machine/ports.h"
#include "host/machine/timer.h"
#include "host/machine/viewer_input.h"

namespace ag::host {

inline void reset_machine() {
    reset_audio_out();
    reset_sound_blaster();
    reset_gus_card();
    reset_ports();
    reset_memory_map();
    reset_interrupts();
    reset_timer();
    reset_keyboard();
    reset_display();
    reset_console();
    reset_viewer_input();
}

}  // namespace ag::host
