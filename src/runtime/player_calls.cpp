// SPDX-License-Identifier: MIT
#include "runtime/player_calls.h"

#include <cstring>
#include <string>

#include "embedded_data.h"
#include "host/cards/gus_card.h"
#include "host/cards/sb_card.h"
#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/console.h"
#include "host/machine/ports.h"
#include "music/gus_backend.h"
#include "music/player.h"
#include "music/sb_backend.h"
#include "runtime/main_sequence.h"
#include "runtime/sound_dialogue.h"
#include "runtime/timeline.h"
#include "host/machine/state_registry.h"

namespace ag {

namespace {

// Card codes 0, 1 and 2 are the three devices. A code of 3 (no_sound) or higher makes
// player_setup, player_go and player_finish return at once.
bool sound_chosen() { return sound_card <= 2; }

// Codes 0 and 2 share one attach call and differ only in the model passed to it.
bool sound_blaster_chosen() { return sound_card == 0 || sound_card == 2; }

bool ultrasound_chosen() { return sound_card == 1; }

// In virtual time the output goes to virtual audio, started only if it is not already running. In
// real time, failing to open the device prints one line and the show goes on silently instead of
// ending.
void connect_output() {
    if (host::time_mode() == host::TimeMode::virtual_time) {
        std::string why;
        if (!host::virtual_audio_active()) host::start_virtual_audio("", why);
        return;
    }
    std::string why;
    if (host::open_audio_device(why)) return;
    // The reason is printed inside a '$'-terminated string, so a '$' in it would cut the line
    // short and a line break would split it; each becomes a space.
    for (char& c : why)
        if (c == '$' || c == '\r' || c == '\n') c = ' ';
    std::string line = " No audio device (" + why + "): the show runs silently.\r\n$";
    host::print_dollar_string(line.c_str());
}

}  // namespace

void choose_sound_device() {
    // A preset skips the dialogue, so neither the environment nor the keyboard is read. When
    // neither card is chosen, nothing is attached and no output is opened.
    if (run_options.preset_sound_card)
        sound_card = *run_options.preset_sound_card;
    else
        sound_dialogue();
    if (sound_blaster_chosen()) {
        host::attach_sound_blaster(sound_card == 0 ? host::SbModel::sound_blaster : host::SbModel::sound_blaster_pro,
                                   sound_port, sound_irq);
        connect_output();
    } else if (ultrasound_chosen()) {
        host::attach_gus(sound_port, sound_irq);
        connect_output();
    }
}

void player_setup() {
    if (!sound_chosen()) return;
    music::install_sound_blaster_backend();
    music::install_ultrasound_backend();
    music::PlayerArgs args;
    args.device = sound_card;
    args.rate_index = mix_rate_code;
    args.irq = sound_irq;
    args.port = sound_port;
    // The init call must succeed before the module can be loaded. Either call failing exits with
    // no message, before any later start-up step.
    if (!music::player_call(music::fn_init, args).ok) host::exit_to_dos();
    // The player reads the module for as long as it plays: from its own copy
    // of the embedded one, in a block of the program's memory.
    uint8_t* image = take_block(embedded::module_size);
    std::memcpy(image, embedded::module, embedded::module_size);
    host::seal_block(image);
    args.module = image;
    args.module_size = embedded::module_size;
    if (!music::player_call(music::fn_load_module, args).ok) host::exit_to_dos();
    // The hook is set only past the sound_chosen check, so without sound tick_player_hook stays
    // null and the timer tick never calls the player.
    tick_player_hook =
        host::time_mode() == host::TimeMode::virtual_time ? tick_virtual_card_and_poll : tick_player_poll;
}

void player_go() {
    if (!sound_chosen()) return;
    music::player_call(music::fn_start);
    // Interrupts are held off for each voice separately, so the timer tick, which may poll the
    // player, cannot land between one voice's three port writes.
    for (uint8_t voice = 0; voice < 16; ++voice) {
        host::IrqOff off;
        host::out8(static_cast<uint16_t>(sound_port + 0x102), voice);
        host::out8(static_cast<uint16_t>(sound_port + 0x103), 0x0C);
        host::out8(static_cast<uint16_t>(sound_port + 0x105), 8);
    }
}

void player_finish() {
    if (!sound_chosen()) return;
    music::player_call(music::fn_stop);
}

void tick_player_poll() { music::player_call(music::fn_poll); }

// The card's time moves forward by one tick before each poll, so in virtual time the audio
// advances in step with tick_count.
void tick_virtual_card_and_poll() {
    host::advance_audio_one_tick();
    music::player_call(music::fn_poll);
}

namespace {

// The hooks the timeline's tick runs after the phase's routine.
const host::RoutineRegistration poll_routine{host::RoutineRole::player_hook, "tick_player_poll", tick_player_poll};
const host::RoutineRegistration virtual_poll_routine{host::RoutineRole::player_hook, "tick_virtual_card_and_poll",
                                                     tick_virtual_card_and_poll};

}  // namespace

}  // namespace ag
