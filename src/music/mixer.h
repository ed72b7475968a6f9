// SPDX-License-Identifier: MIT
// The software mixer of the Sound Blaster back ends: resamples and sums the
// active channels into 8-bit output in the 4096-byte output ring, and runs
// the sequencer's ticks at the exact output frame where they fall. Also the
// output ring and its refill behind the play position, and MixerBackend, the
// back end that the Sound Blaster back ends build on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "music/backend.h"

namespace ag::music {

constexpr uint32_t ring_size = 4096;
constexpr uint32_t mix_run_frames = 1024;  // longest channel run
constexpr uint32_t mixing_area_size = 61440;
constexpr uint32_t ring_block_size = 8192;
constexpr int16_t mix_bias = 0x400;
constexpr int output_rate_count = 18;

// Output rates of the rate indices 0..17 (bytes per second of the card).
extern const uint16_t output_rate_table[output_rate_count];

// One 16-bit sum per output byte, biased by 0x400.
extern int16_t* mix_buffer;
// volume_table[v][s] = (s - 128) * v / 64, truncated toward zero; v = 0..64.
extern int16_t (*volume_table)[256];
// Maps a biased sum 0..2047 to an output byte for the current amplification.
extern uint8_t clip_table[2048];
// The output ring (4096 bytes) and how far it has been mixed.
extern uint8_t* dma_ring;
extern uint32_t ring_filled_to;

// mix_rate from output_rate_table[player.rate_index], halved with stereo.
void set_mix_rate_from_index();
// Takes the 61440-byte mixing area (mix_buffer and volume_table, aligned to
// 512 bytes inside it). False when the block cannot be had.
bool alloc_mixing_area();
// Takes the 8192-byte conventional block for the ring (moved 4096 bytes in
// when it would cross a 64 KB boundary) and fills the ring with silence.
bool alloc_ring();
// Rebuilds volume_table and clip_table from player.amplification.
void build_mixer_tables();
// The step sequence of the mixer is a loop here; nothing to generate.
inline void build_step_code() {}

// 32.32 step for a period at mix_rate (period 0 counts as 1).
void sb_set_step(int channel, uint32_t period);

// Mixes `bytes` bytes (a multiple of 4) into the ring from `offset`,
// running the sequencer ticks that fall inside.
void mix_stretch(uint32_t offset, uint32_t bytes);
// Refills the ring from ring_filled_to up to a play position reading (only
// its multiple-of-4 part counts), wrapping at the ring's end.
void refill_ring(uint32_t play_position);

// Software mixing into the ring, with the card's own work left to
// subclasses through the card_* hooks. On its own (no card) it is the
// virtual output that afterglow-play and the tests use: the play position
// is whatever set_play_position last said.
class MixerBackend : public Backend {
public:
    bool init() override;
    void start() override;
    void stop() override { card_stop(); }
    void poll() override { refill_ring(read_play_position()); }
    void update_pitch(int channel, uint32_t period) override { sb_set_step(channel, period); }

    void set_play_position(uint32_t offset) { play_position_ = offset; }

protected:
    // Before anything else in init (the Sound Blaster Pro's mixer register).
    virtual void card_prepare() {}
    // Last step of init (DSP reset, speaker, time constant); false = no card.
    virtual bool card_init() { return true; }
    // After the whole ring was mixed: handler, DMA, DSP.
    virtual void card_start() {}
    virtual void card_stop() {}
    // Current play position inside the ring.
    virtual uint32_t read_play_position() { return play_position_; }

private:
    uint32_t play_position_ = 0;
};

// The software mixer without a card (default back end of devices 0 and 2).
MixerBackend& software_output();

void reset_mixer();

}  // namespace ag::music
