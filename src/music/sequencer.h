// SPDX-License-Identifier: MIT
// The sequencer: reads the packed rows of the module into the channel states
// and applies the effect commands tick by tick. The same for every back end;
// it tells the active back end (music/backend.h) what changes at once.
#pragma once
#include <cstdint>

#include "music/state.h"

namespace ag::music {

// Octave-0 periods of C .. B.
extern const uint16_t period_table[12];
// 65536 * 2^(-n/12), entry 0 stored as 65535.
extern const uint16_t semitone_factor_table[16];
// 128 * sin(2 pi i / 64), capped at 127.
extern const int8_t vibrato_sine_table[64];

// Command bytes 1..26 are the letters A..Z.
enum Command : uint8_t {
    cmd_set_speed = 1,        // A
    cmd_jump_to_order = 2,    // B
    cmd_pattern_break = 3,    // C
    cmd_volume_slide = 4,     // D
    cmd_portamento_down = 5,  // E
    cmd_portamento_up = 6,    // F
    cmd_tone_portamento = 7,  // G
    cmd_vibrato = 8,          // H
    cmd_arpeggio = 10,        // J
    cmd_vibrato_slide = 11,   // K
    cmd_portamento_slide = 12,  // L
    cmd_sample_offset = 15,   // O
    cmd_retrigger = 17,       // Q
    cmd_special = 19,         // S
    cmd_set_tempo = 20,       // T
};

// The period of a note byte (octave in the high nibble) on an instrument.
uint32_t note_period(uint8_t note, uint8_t instrument);

// Reads the next row (and moves to the next pattern after the last row or a jump).
void read_row();
// One tick: tick effects, then the next row when the row's ticks are over.
void sequencer_tick();
// samples_per_tick = samples_until_tick = mix_rate / tick_rate; tick_countdown = speed.
void recompute_timing();

void reset_sequencer();

}  // namespace ag::music
