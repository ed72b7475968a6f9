// SPDX-License-Identifier: MIT
// The virtual Gravis Ultrasound: its GF1 synthesizer as registers plus a
// clock. It sits on the port bus at its base port (ports base + 0x000 ..
// base + 0x00F and base + 0x100 .. base + 0x10F) and on one interrupt line.
//
// Ports (offsets from the base): 0x000 mix control (bit 1 mutes the output),
// 0x006 IRQ status (bit 2 timer 1, bit 3 timer 2), 0x008 timer control select
// (4 selects the timer control; reading gives the timer flags: bit 6 timer 1,
// bit 5 timer 2, bit 7 either), 0x009 timer data (after 4 at 0x008: bit 0
// starts timer 1, bit 1 timer 2, bit 7 clears the flags), 0x102 voice
// select, 0x103 register select, 0x104 data low (a 16-bit access reaches a
// 16-bit register whole), 0x105 data high (8-bit registers), 0x107 DRAM data.
//
// GF1 registers, written under their number, voice registers read under
// their number + 0x80:
//   0x00 voice control: bit 0 stopped, bit 1 stop, bit 3 loop, bit 4
//        bidirectional, bit 6 backwards; writing 0 in bits 0 and 1 runs it
//   0x01 frequency control: the position moves by value / 1024 samples per
//        output sample
//   0x02/0x03 loop start, 0x04/0x05 end, 0x0A/0x0B current address, each a
//        high/low pair: high = address >> 7, low = (address << 9) & 0xFFFF;
//        the current address keeps 9 bits of fraction in the low register
//   0x06 volume ramp rate: increment in bits 0..5, every 1, 8, 64 or 512
//        output samples by bits 6..7
//   0x07/0x08 volume ramp start/end: the high byte of a volume value
//   0x09 current volume: bits 15..4, a logarithmic scale of 1/256 of a
//        doubling per step; 0xFFF0 is full scale
//   0x0C pan position 0 (left) .. 15 (right), constant power
//   0x0D volume ramp control: bit 0 stopped, bit 1 stop, bit 3 loop, bit 4
//        bidirectional, bit 6 downwards
//   0x0E active voices: bits 0..4 = voices - 1 (at least 14 run)
//   0x41 DRAM DMA control, 0x49 sampling control (reading clears them)
//   0x43/0x44 DRAM I/O address bits 0..15 / 16..23
//   0x45 timer control: bit 2 enables the timer 1 interrupt, bit 3 timer 2;
//        clearing the bit clears the timer's status bit
//   0x46/0x47 timer 1/2 count: counts up in 80/320 us steps to 256
//   0x4C reset: bit 0 run (0 resets the synthesizer), bit 1 output, bit 2
//        interrupts
//   0x8F IRQ source (read): no voice interrupt is ever pending
//
// The output rate depends on the active voices: 44100 Hz up to 14, else
// 1000000 / (1.6197 x voices). Samples are 8-bit signed bytes in 1 MB of DRAM,
// interpolated linearly between neighbouring bytes. A stopped voice goes on
// giving the byte at its position at its volume, as the card does.
// render() advances the card by the time of a number of output frames at
// another rate; the timers count inside and their interrupt is raised at the
// card's output sample where the count runs out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/machine/audio_out.h"
#include "host/machine/ports.h"

namespace ag::host {
class StateIo;
struct MemoryRange;


constexpr uint32_t gus_dram_size = 1u << 20;
constexpr int gus_voice_count = 32;

// One access of the card as the register log keeps it.
enum class GusAccess : uint8_t {
    reg_write,   // GF1 register written (reg = register number)
    reg_read,    // GF1 register read (reg = the number it was read under)
    port_write,  // a port other than the register data ports (port = offset)
    port_read,
    timer_irq,   // timer 1 or 2 ran out with its interrupt enabled (reg = 1 or 2)
};

struct GusLogEntry {
    GusAccess kind;
    uint8_t width;   // 8 or 16 for register and port accesses
    uint8_t voice;   // the voice selected at the time
    uint8_t reg;     // the register selected at the time
    uint16_t port;   // offset from the base port
    uint16_t value;
    uint64_t frame;  // card output samples produced before the access
    bool operator==(const GusLogEntry&) const = default;
};

struct GusVoice {
    uint8_t control = 0x03;
    uint16_t frequency = 0;
    uint32_t loop_start = 0;  // addresses in 1/1024 sample units
    uint32_t end = 0;
    uint32_t position = 0;
    uint8_t ramp_rate = 0;
    uint8_t ramp_start = 0;
    uint8_t ramp_end = 0;
    uint16_t volume = 0;
    uint8_t pan = 7;
    uint8_t ramp_control = 0x03;
    uint16_t ramp_counter = 0;  // output samples since the last ramp step
    // Loop start, end and current address as full sample addresses.
    uint32_t loop_start_address() const { return loop_start >> 10; }
    uint32_t end_address() const { return end >> 10; }
    uint32_t address() const { return position >> 10; }
};

struct GusStatus {
    bool attached = false;
    uint16_t port = 0;
    uint8_t irq = 0;
    uint8_t mix_control = 0;
    uint8_t reset = 0;          // register 0x4C
    uint8_t active_voices = 14;
    uint32_t output_rate = 44100;
    uint8_t timer_control = 0;  // register 0x45
    uint8_t timer1_count = 0;
    uint8_t timer2_count = 0;
    bool timer1_running = false;
    bool timer2_running = false;
    uint8_t irq_status = 0;     // port 0x006
    uint32_t dram_address = 0;
    uint64_t frames = 0;        // card output samples produced
    uint64_t timer_interrupts = 0;
};

class GusCard final : public PortDevice, public SoundSource {
public:
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;
    uint16_t read16(uint16_t port) override;
    void write16(uint16_t port, uint16_t value) override;

    // Advances the card by `frames` frames of an output running at
    // `device_rate` Hz and adds them (saturating) into the interleaved
    // left/right 16-bit samples at `out`. The timer interrupts happen inside.
    // Does nothing while the card is not attached. Call with interrupts held off.
    void mix_into(int16_t* out, std::size_t frames, uint32_t device_rate) override;
    // Produces `frames` of the card's own output samples at its own rate
    // (interleaved left/right), advancing it exactly that far.
    void render_native(int16_t* out, std::size_t frames);

    GusStatus status() const;
    const GusVoice& voice(int v) const { return voices_[v & 31]; }
    uint8_t dram(uint32_t address) const { return dram_[address & (gus_dram_size - 1)]; }
    uint32_t output_rate() const;

    // Tests: from start_log on, every access is kept (this allocates, so it
    // is never on during the show).
    void start_log();
    void stop_log();
    const std::vector<GusLogEntry>& log() const { return log_; }

    // Writes or reads the registers, voices and counters (the DRAM is memory
    // of its own: dram_range).
    void transfer_state(StateIo& io);
    MemoryRange dram_range();

    void power_on(uint16_t port, uint8_t irq);
    void power_off();

private:
    bool is_16bit(uint8_t reg) const;
    void write_register(uint8_t reg, uint16_t value, uint8_t width);
    uint16_t read_register(uint8_t reg, uint8_t width);
    void synth_reset();
    void record(GusAccess kind, uint8_t width, uint16_t port, uint16_t value);
    void next_frame();
    void step_timers();
    void timer_expired(int timer);
    void step_ramp(GusVoice& v);
    void step_position(GusVoice& v);
    int32_t voice_sample(const GusVoice& v) const;

    bool attached_ = false;
    uint16_t base_ = 0;
    uint8_t irq_ = 0;

    uint8_t voice_select_ = 0;
    uint8_t register_select_ = 0;
    uint8_t data_low_ = 0;
    uint8_t mix_control_ = 0x03;
    uint8_t timer_select_ = 0;
    uint8_t reset_ = 0;
    uint8_t active_voices_ = 14;
    uint8_t dma_control_ = 0, sampling_control_ = 0;
    uint32_t dram_address_ = 0;
    uint8_t timer_control_ = 0;
    uint8_t timer_count_[2] = {0, 0};
    uint16_t timer_counter_[2] = {0, 0};
    bool timer_running_[2] = {false, false};
    uint32_t timer_phase_[2] = {0, 0};  // in units of 1 / output rate microseconds
    uint8_t irq_status_ = 0;

    GusVoice voices_[gus_voice_count];
    uint8_t dram_[gus_dram_size] = {};

    // Output: the card's previous and current frame, and the time since the
    // current one in units of 1 / (card rate * device rate) seconds.
    int32_t prev_[2] = {0, 0};
    int32_t cur_[2] = {0, 0};
    uint64_t phase_ = 0;
    uint64_t frames_ = 0;
    uint64_t timer_interrupts_ = 0;

    bool logging_ = false;
    std::vector<GusLogEntry> log_;
};

GusCard& gus_card();
// Puts the card on the bus at `port` and on interrupt line `irq`; its DRAM
// and registers start as at power-on.
void attach_gus(uint16_t port, uint8_t irq);
void detach_gus();
void reset_gus_card();

// The card's output level for a volume register value, as a fraction of full
// scale in 1/65536 (volume bits 15..4: 65536 * 2^((v - 4095) / 256)).
uint32_t gus_volume_gain(uint16_t volume);
// The constant-power pan gains of a pan position, in 1/32768.
void gus_pan_gains(uint8_t pan, int32_t& left, int32_t& right);

}  // namespace ag::host
