// SPDX-License-Identifier: MIT
// The show's side of the music: the sound device put into the machine after
// the dialogue, and the player calls of start-up, of the timer tick and of
// shut-down. Nothing here runs when no sound was chosen.
#pragma once

namespace ag {

// The sound device: the renderer's preset or the dialogue; then the chosen
// Sound Blaster (Pro) or Gravis Ultrasound goes on the bus at sound_port /
// sound_irq and its output to the audio device (real time; one line says so
// when there is none, and the show runs silently) or to virtual audio
// (virtual time).
void choose_sound_device();

// player_init with the chosen device, the rate index, IRQ and port, then
// player_load_module with the embedded module. Either failure ends the
// program at once without a message. Gives the timer tick its player_poll.
void player_setup();
// player_start, then pan position 8 for the Ultrasound's voices 0..15 at the
// chosen base port, each voice's three writes with interrupts held off.
void player_go();
// player_stop.
void player_finish();

// The player's turn in the timer tick: player_poll; in virtual time the card
// first plays one tick of time.
void tick_player_poll();
void tick_virtual_card_and_poll();

}  // namespace ag
