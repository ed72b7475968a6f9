// SPDX-License-Identifier: MIT
// The Gravis Ultrasound back end: every sample lives once in the card's
// DRAM, module channel n is voice n, and the card resamples, scales and pans.
// The card's timer 1 drives the music (a sequencer tick on every second
// timer interrupt). Volume changes are always hardware ramps at the fastest
// rate, and a voice that restarts is ramped down first, to keep notes free
// of clicks.
//
// Register access goes through the card's ports at player.port; each
// register select with its data access runs with interrupts held off, so the
// timer handler cannot come between them.
#pragma once
#include <cstdint>

#include "music/backend.h"
#include "music/module.h"

namespace ag::music {

// Where an instrument's sample sits in the card's DRAM (absolute addresses).
struct GusInstrument {
    uint32_t dram_base = 0;
    uint32_t dram_loop_start = 0;
    uint32_t dram_end = 0;
    uint8_t voice_mode = 0;  // 0x08 looped, 0x00 once
    bool silent = false;     // no sample: the voice plays the silent block
};
extern GusInstrument gus_instruments[max_instruments];
// Bytes of silence that the upload puts behind the last sample. Notes on an
// instrument without a sample (length 0, AdLib) or one the file does not
// have (instruments up to 255) play them, from their start whatever the
// sample offset, so they are silent as on the software mixer.
constexpr uint32_t gus_silent_block = 64;
extern GusInstrument gus_silent_instrument;
// Toggled by every timer interrupt; a sequencer tick runs when it becomes set.
extern bool tick_phase;

// GF1 register numbers used by the back end.
namespace gf1 {
constexpr uint8_t voice_control = 0x00;
constexpr uint8_t frequency = 0x01;
constexpr uint8_t loop_start_high = 0x02;
constexpr uint8_t loop_start_low = 0x03;
constexpr uint8_t end_high = 0x04;
constexpr uint8_t end_low = 0x05;
constexpr uint8_t ramp_rate = 0x06;
constexpr uint8_t ramp_start = 0x07;
constexpr uint8_t ramp_end = 0x08;
constexpr uint8_t current_volume = 0x09;
constexpr uint8_t current_high = 0x0A;
constexpr uint8_t current_low = 0x0B;
constexpr uint8_t pan_position = 0x0C;
constexpr uint8_t ramp_control = 0x0D;
constexpr uint8_t active_voices = 0x0E;
constexpr uint8_t dma_control = 0x41;
constexpr uint8_t dram_low = 0x43;
constexpr uint8_t dram_high = 0x44;
constexpr uint8_t timer_control = 0x45;
constexpr uint8_t timer1_count = 0x46;
constexpr uint8_t sampling_control = 0x49;
constexpr uint8_t reset = 0x4C;
constexpr uint8_t irq_source = 0x8F;
constexpr uint8_t read = 0x80;  // a voice register is read under its number + 0x80
}  // namespace gf1

// Register access at player.port.
void gus_select_voice(int voice);
void gus_write8(uint8_t reg, uint8_t value);
// Voice control and ramp control: written, the long delay, written again.
void gus_write8_twice(uint8_t reg, uint8_t value);
void gus_write16(uint8_t reg, uint16_t value);
uint8_t gus_read8(uint8_t reg);
uint16_t gus_read16(uint8_t reg);
// Nine reads of the DRAM data port.
void gus_long_delay();
// A DRAM address into a high/low register pair.
void gus_write_address(uint8_t high_reg, uint32_t address);
// Selects the voice and writes its pan position with interrupts held off
// across both (for code outside the timer handler while the timer runs).
void gus_set_pan(int voice, uint8_t pan);

// Timer 1 count for a tick rate: 255 - ((12500 / (2 * rate)) & 0xFF).
uint8_t gus_timer_count(uint32_t rate);
// Frequency-control value for a period: 371882 / period (held to 16 bits).
uint16_t gus_frequency_for(uint32_t period);

void gus_reset();
void gus_set_timer(uint32_t rate);
void gus_set_frequency(int voice, uint32_t period);
void gus_ramp_volume(int voice, uint16_t value);
void gus_start_voice(int voice, uint8_t instrument);
void gus_stop_voice(int voice);
void gus_row_update();
// Copies every instrument's sample (and its tail) into DRAM, then the silent
// block, and fills gus_instruments (the instruments the file does not have
// are the silent one); then the pan positions of the 32 voices.
void gus_upload_samples();
void gus_set_pan_positions();
// The card's interrupt handler.
void gus_timer_handler();

class GusBackend : public Backend {
public:
    bool init() override;
    void module_loaded() override;
    void start() override;
    void stop() override;
    void update_pitch(int channel, uint32_t period) override { gus_set_frequency(channel, period); }
    void ramp_volume(int voice, uint16_t value) override { gus_ramp_volume(voice, value); }
    void stop_voice(int voice) override { gus_stop_voice(voice); }
    void start_voice(int voice) override;
    void set_frequency(int voice, uint32_t period) override { gus_set_frequency(voice, period); }
    void row_update() override { gus_row_update(); }
    void tick_rate_changed() override;
};

GusBackend& gus_backend();
// Makes it the back end of device 1 (player_init with device 1 picks it).
void install_ultrasound_backend();

void reset_gus_backend();

}  // namespace ag::music
