// SPDX-License-Identifier: MIT
// The Sound Blaster and Sound Blaster Pro back end: the software mixer's ring
// played by the card through DMA channel 1 in a loop, refilled behind the
// play position on every poll.
#pragma once
#include <cstdint>

#include "host/machine/interrupts.h"
#include "music/mixer.h"

namespace ag::music {

// DSP time constants of the rate indices 0..17 (rate = 1000000 / (256 - tc)).
extern const uint8_t time_constant_table[output_rate_count];

constexpr uint16_t sb_block_length = 0x0FFF;  // DMA count and DSP length: 4096 - 1
constexpr uint8_t sb_dma_mode = 0x59;  // channel 1, read, auto-initialise, increment, single
constexpr uint32_t sb_status_reads = 65536;

struct SbBackendState {
    uint16_t ring_phys_low = 0;  // bits 0..15 of the ring's physical address
    uint8_t ring_page = 0;       // bits 16..23
    host::IrqHandler saved_handler = nullptr;
};
extern SbBackendState sb_state;

// Card access at player.port.
void sb_dsp_write(uint8_t value);
bool sb_reset_dsp();
bool sb_setup_dsp(uint8_t rate_index);
void sb_program_dma();
void sb_start_block(uint16_t length);
void sb_start_high_speed(uint16_t length);
// The DMA play position in the ring: the current address of channel 1 less
// ring_phys_low, read with interrupts held off; of up to three further
// readings the first that is lower than the first one is taken instead.
uint16_t sb_read_play_position();
// The card's interrupt handler.
void sb_interrupt_handler();

class SoundBlasterBackend final : public MixerBackend {
protected:
    void card_prepare() override;
    bool card_init() override;
    void card_start() override;
    void card_stop() override;
    uint32_t read_play_position() override { return sb_read_play_position(); }
};

SoundBlasterBackend& sound_blaster_backend();
// Makes it the back end of devices 0 and 2 (and every device above 2).
void install_sound_blaster_backend();
void reset_sb_backend();

}  // namespace ag::music
