// SPDX-License-Identifier: MIT
// The virtual Sound Blaster / Sound Blaster Pro. It sits on the port bus at
// its base port (16 ports), takes 8-bit samples from DMA channel 1 and raises
// its interrupt line at the end of every block.
//
// DSP ports (offsets from the base): 0x6 reset (1 then 0; the DSP then
// answers 0xAA), 0xA read data, 0xC command/data (reading: bit 7 set while
// busy), 0xE read-buffer status (bit 7 set while a byte waits; reading it
// acknowledges the interrupt). Pro only: 0x4 mixer register select, 0x5 mixer
// data; register 0x0E bit 1 is stereo output, bit 5 bypasses the output filter.
//
// DSP commands: 0x10 direct sample, 0x14 single-cycle 8-bit DMA output of
// length + 1 bytes (the length also becomes the block size), 0x1C
// auto-initialised output, 0x40 time constant, 0x48 block size, 0x90 / 0x91
// high-speed auto-initialised / single-cycle output (the DSP then takes no
// commands until it is reset), 0xD0 / 0xD4 pause / continue, 0xD1 / 0xD3
// speaker on / off, 0xD8 speaker status, 0xDA end auto-initialised output
// after the block, 0xE0 identify, 0xE1 version, 0xF2 raise the interrupt.
//
// The card plays 1000000 / (256 - time constant) bytes per second; in stereo
// the bytes are left/right pairs, so frames come at half that rate. render()
// advances the card by the time of a number of output frames at another rate
// and produces them by linear interpolation between the card's frames.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/machine/audio_out.h"
#include "host/machine/ports.h"

namespace ag::host {
class StateIo;
struct MemoryRange;


enum class SbModel : uint8_t { sound_blaster, sound_blaster_pro };
enum class SbTransfer : uint8_t { idle, single_cycle, auto_init };

constexpr int sb_dma_channel = 1;
constexpr std::size_t sb_log_capacity = 4096;

struct SbStatus {
    bool attached = false;
    SbModel model = SbModel::sound_blaster;
    uint16_t port = 0;
    uint8_t irq = 0;
    bool speaker = false;
    uint8_t time_constant = 0;
    SbTransfer transfer = SbTransfer::idle;
    bool high_speed = false;
    bool paused = false;
    uint32_t block_length = 0;  // bytes per block
    uint32_t remaining = 0;     // bytes left in the current block
    bool stereo = false;
    bool filter_bypassed = false;
    bool irq_pending = false;
    uint64_t bytes_played = 0;
    uint64_t blocks_ended = 0;
    uint64_t interrupts_raised = 0;
    uint64_t resets = 0;
};

class SoundBlasterCard final : public PortDevice, public SoundSource {
public:
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;

    // Advances the card by `frames` frames of an output running at
    // `device_rate` Hz and writes them as interleaved left/right 16-bit
    // samples. The card's DMA reads and its interrupt happen inside. Call
    // with interrupts held off.
    void render(int16_t* out, std::size_t frames, uint32_t device_rate);
    // The same, added (saturating) into `out`: the card as the audio
    // output's sound source while it is attached.
    void mix_into(int16_t* out, std::size_t frames, uint32_t device_rate) override;

    SbStatus status() const;
    // Bytes the DSP received at its command port since the log was cleared
    // (at most sb_log_capacity are kept; the count goes on).
    std::size_t log_size() const { return log_count_; }
    uint8_t log_byte(std::size_t i) const { return log_[i]; }
    void clear_log() { log_count_ = 0; }
    uint8_t mixer_register(uint8_t index) const { return mixer_[index]; }
    // Tests: a DSP that never becomes ready for a write.
    void set_stays_busy(bool busy) { stays_busy_ = busy; }

    // Writes or reads every register, counter and the output's phase.
    void transfer_state(StateIo& io);

    void power_on(SbModel model, uint16_t port, uint8_t irq);
    void power_off();

private:
    void dsp_reset();
    void dsp_write(uint8_t value);
    void execute();
    void queue(uint8_t value);
    bool fetch(uint8_t& byte);
    void next_frame(int channels);
    void end_of_block();

    bool attached_ = false;
    SbModel model_ = SbModel::sound_blaster;
    uint16_t base_ = 0;
    uint8_t irq_ = 0;

    bool reset_line_ = false;
    uint8_t queue_[16] = {};
    uint8_t queue_head_ = 0, queue_count_ = 0;
    uint8_t last_read_ = 0xAA;
    uint8_t command_ = 0;
    uint8_t args_needed_ = 0, args_got_ = 0;
    uint8_t args_[2] = {};
    bool busy_after_write_ = false;
    bool stays_busy_ = false;

    bool speaker_ = false;
    uint8_t time_constant_ = 156;
    SbTransfer transfer_ = SbTransfer::idle;
    bool high_speed_ = false;
    bool paused_ = false;
    bool leave_auto_init_ = false;
    uint32_t block_length_ = 0x800;
    uint32_t remaining_ = 0;
    bool irq_pending_ = false;

    uint8_t mixer_index_ = 0;
    uint8_t mixer_[256] = {};

    // Output: the card's previous and current frame and the time since the
    // current one, in units of 1 / (device rate * 1000000) seconds.
    uint8_t prev_[2] = {0x80, 0x80};
    uint8_t cur_[2] = {0x80, 0x80};
    uint64_t phase_ = 0;

    uint64_t bytes_played_ = 0, blocks_ended_ = 0, interrupts_ = 0, resets_ = 0;
    uint8_t log_[sb_log_capacity] = {};
    std::size_t log_count_ = 0;
};

SoundBlasterCard& sound_blaster();
// Puts the card on the bus at `port` (16 ports), on interrupt line `irq` and
// on the audio output.
void attach_sound_blaster(SbModel model, uint16_t port, uint8_t irq);
void detach_sound_blaster();
void reset_sound_blaster();

}  // namespace ag::host
