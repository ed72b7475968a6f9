// SPDX-License-Identifier: MIT
#include "host/cards/gus_card.h"

#include <array>
#include <cmath>

#include "host/machine/cpu.h"
#include "host/machine/interrupts.h"
#include "host/machine/state_registry.h"

namespace ag::host {

namespace {

// DRAM byte addresses wrap with this mask, so reads and writes at 0xFFFFF + 1 land on byte 0.
constexpr uint32_t address_mask = gus_dram_size - 1;
// Voice addresses carry 10 fraction bits, so positions run from 0 to 2^30 - 1; position 0x400 is
// sample byte 1.
constexpr uint32_t position_limit = gus_dram_size << 10;  // 1/1024 sample units

// Output level per volume step (register bits 15..4), in 1/65536 of full scale.
const std::array<uint32_t, 4096>& volume_gains() {
    // Built once on first use. Index 4095 gives 65536 (full scale), 3839 gives 32768, and index 0
    // rounds to about 2.
    static const std::array<uint32_t, 4096> table = [] {
        std::array<uint32_t, 4096> t{};
        for (int v = 0; v < 4096; ++v)
            t[static_cast<std::size_t>(v)] =
                static_cast<uint32_t>(std::llround(65536.0 * std::exp2((v - 4095) / 256.0)));
        return t;
    }();
    return table;
}

struct PanGains {
    int32_t left[16];
    int32_t right[16];
};

const PanGains& pan_table() {
    static const PanGains table = [] {
        PanGains t{};
        const double quarter_turn = std::acos(0.0);
        // Pan position p sits at p/15 of a quarter turn, so left^2 + right^2 stays near 32767^2.
        // Position 0 gives 32767/0, 15 gives 0/32767, and 7 gives about 24350 left and 21925
        // right.
        for (int p = 0; p < 16; ++p) {
            double angle = quarter_turn * p / 15.0;
            t.left[p] = static_cast<int32_t>(std::lround(32767.0 * std::cos(angle)));
            t.right[p] = static_cast<int32_t>(std::lround(32767.0 * std::sin(angle)));
        }
        return t;
    }();
    return table;
}

// Clamps a mixed sum to the int16 range instead of letting it wrap.
int16_t saturate16(int64_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

// A high/low address register pair's share of an address in 1/1024 units.
uint32_t with_high(uint32_t position, uint16_t high) {
    // Keeps the address's low 7 bits and the fraction, and puts the 13 high-register bits in
    // address bits 7..19. For example, high 0x0002 on position 0 gives address 0x100, which is
    // position 0x40000.
    uint32_t address = ((position >> 10) & 0x7F) | (static_cast<uint32_t>(high & 0x1FFF) << 7);
    return (address << 10) | (position & 0x3FF);
}

uint32_t with_low(uint32_t position, uint16_t low) {
    // Keeps address bits 7 and up. The low register's top 7 bits become address bits 0..6, and its
    // low 9 bits become fraction bits 1..9, so fraction bit 0 is always cleared. Low 0x0200 sets
    // address bit 0 with fraction 0.
    uint32_t address = ((position >> 10) & ~0x7Fu) | (low >> 9);
    return ((address << 10) | (static_cast<uint32_t>(low & 0x1FF) << 1)) & (position_limit - 1);
}

// The inverse of with_high: address >> 7, i.e. position bits 17..29.
uint16_t high_of(uint32_t position) { return static_cast<uint16_t>((position >> 17) & 0x1FFF); }

// The inverse of with_low. Fraction bit 0 is dropped, so a read-back can differ from the internal
// position by 1/1024.
uint16_t low_of(uint32_t position) {
    return static_cast<uint16_t>((((position >> 10) & 0x7F) << 9) | ((position >> 1) & 0x1FF));
}

// Both bit 0 (stopped) and bit 1 (stop) must be clear for a voice or ramp to advance.
bool running(uint8_t control) { return (control & 0x03) == 0; }

}  // namespace

// Only volume bits 15..4 select the step, so 0xFFF0 and 0xFFFF both give 65536.
uint32_t gus_volume_gain(uint16_t volume) { return volume_gains()[volume >> 4]; }

// Only the low 4 bits are used, so out-of-range pan values wrap instead of indexing past the
// table.
void gus_pan_gains(uint8_t pan, int32_t& left, int32_t& right) {
    left = pan_table().left[pan & 15];
    right = pan_table().right[pan & 15];
}

// ---- Life cycle -------------------------------------------------------------

void GusCard::power_on(uint16_t port, uint8_t irq) {
    // Powering off first means a re-attach starts from cleared DRAM, registers and output, and an
    // empty log.
    power_off();
    attached_ = true;
    base_ = port;
    irq_ = irq;
}

void GusCard::power_off() {
    attached_ = false;
    voice_select_ = register_select_ = data_low_ = 0;
    // Mix control starts as 0x03, whose bit 1 keeps the output muted until software clears it.
    mix_control_ = 0x03;
    timer_select_ = 0;
    reset_ = 0;
    synth_reset();
    dram_address_ = 0;
    for (uint8_t& b : dram_) b = 0;
    prev_[0] = prev_[1] = cur_[0] = cur_[1] = 0;
    phase_ = 0;
    frames_ = 0;
    timer_interrupts_ = 0;
    logging_ = false;
    log_.clear();
    // Frees the log's storage as well as emptying it.
    log_.shrink_to_fit();
}

// What the reset register's bit 0 does: every voice stops and falls silent,
// the timers stop, the voice count goes back to 14. DRAM is kept.
void GusCard::synth_reset() {
    // Each voice goes back to its defaults, where control and ramp control 0x03 leave position and
    // volume frozen and the volume is 0.
    for (GusVoice& v : voices_) v = GusVoice{};
    active_voices_ = 14;
    dma_control_ = sampling_control_ = 0;
    timer_control_ = 0;
    for (int t = 0; t < 2; ++t) {
        timer_count_[t] = 0;
        timer_counter_[t] = 0;
        timer_running_[t] = false;
        timer_phase_[t] = 0;
    }
    irq_status_ = 0;
}

void GusCard::start_log() {
    log_.clear();
    logging_ = true;
}

void GusCard::stop_log() { logging_ = false; }

void GusCard::record(GusAccess kind, uint8_t width, uint16_t port, uint16_t value) {
    if (!logging_) return;
    log_.push_back(GusLogEntry{kind, width, voice_select_, register_select_, port, value, frames_});
}

// 15 voices give 10^10 / 242955 = 41159 Hz, and 32 give 19293 Hz. Below 15 the rate stays at
// 44100.
uint32_t GusCard::output_rate() const {
    if (active_voices_ <= 14) return 44100;
    return static_cast<uint32_t>(10000000000ull / (16197ull * active_voices_));
}

void GusCard::transfer_state(StateIo& io) {
    // Loading reads the fields in exactly this order, so any field added here must be added in the
    // same place for both directions.
    io.flag(attached_);
    io.pod(base_);
    io.pod(irq_);
    io.checked(voice_select_, [](uint8_t v) { return v < gus_voice_count; }, "voice");
    io.pod(register_select_);
    io.pod(data_low_);
    io.pod(mix_control_);
    io.pod(timer_select_);
    io.pod(reset_);
    // The output rate divides by the voice count; the card runs 14 to 32.
    io.in_range(active_voices_, uint8_t{14}, uint8_t{gus_voice_count}, "voice count");
    io.pod(dma_control_);
    io.pod(sampling_control_);
    io.pod(dram_address_);
    io.pod(timer_control_);
    io.pod(timer_count_);
    io.pod(timer_counter_);
    io.flag(timer_running_[0]);
    io.flag(timer_running_[1]);
    io.pod(timer_phase_);
    io.pod(irq_status_);
    for (GusVoice& v : voices_) {
        // Addresses are 20 bits of DRAM in 1/1024 units; pan indexes a
        // table of 16.
        io.pod(v.control);
        io.pod(v.frequency);
        io.in_range(v.loop_start, 0u, position_limit - 1, "voice address");
        io.in_range(v.end, 0u, position_limit - 1, "voice address");
        io.in_range(v.position, 0u, position_limit - 1, "voice address");
        io.pod(v.ramp_rate);
        io.pod(v.ramp_start);
        io.pod(v.ramp_end);
        io.pod(v.volume);
        io.in_range(v.pan, uint8_t{0}, uint8_t{15}, "voice pan");
        io.pod(v.ramp_control);
        io.pod(v.ramp_counter);
    }
    // The output frames are 16-bit samples; the phase stays below the
    // output device's rate.
    for (int side = 0; side < 2; ++side) {
        io.in_range(prev_[side], -32768, 32767, "output sample");
        io.in_range(cur_[side], -32768, 32767, "output sample");
    }
    // Checked because mix_into keeps phase_ below the device rate, which is a 32-bit value.
    io.checked(phase_, [](uint64_t p) { return p <= UINT32_MAX; }, "output phase");
    io.pod(frames_);
    io.pod(timer_interrupts_);
}

// The DRAM is saved through the memory list of the state registration, not through transfer_state.
MemoryRange GusCard::dram_range() { return MemoryRange{dram_, gus_dram_size}; }

GusStatus GusCard::status() const {
    GusStatus s;
    s.attached = attached_;
    s.port = base_;
    s.irq = irq_;
    s.mix_control = mix_control_;
    s.reset = reset_;
    s.active_voices = active_voices_;
    s.output_rate = output_rate();
    s.timer_control = timer_control_;
    s.timer1_count = timer_count_[0];
    s.timer2_count = timer_count_[1];
    s.timer1_running = timer_running_[0];
    s.timer2_running = timer_running_[1];
    s.irq_status = irq_status_;
    s.dram_address = dram_address_;
    s.frames = frames_;
    s.timer_interrupts = timer_interrupts_;
    return s;
}

// ---- Ports ------------------------------------------------------------------

bool GusCard::is_16bit(uint8_t reg) const {
    // Bit 7 is masked off, so voice registers read under number + 0x80 count as 16-bit too (for
    // example 0x81 and 0x89).
    switch (reg & 0x7F) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x43: return true;
    default: return false;
    }
}

uint8_t GusCard::read8(uint16_t port) {
    uint16_t offset = static_cast<uint16_t>(port - base_);
    uint8_t value = 0xFF;
    switch (offset) {
    case 0x006: value = irq_status_; break;
    // Rebuilds the timer flags from the IRQ status bits: status bit 2 becomes bit 6, status bit 3
    // becomes bit 5, and bit 7 is set if either is set.
    case 0x008: {
        uint8_t flags = 0;
        if (irq_status_ & 0x04) flags |= 0x40;
        if (irq_status_ & 0x08) flags |= 0x20;
        if (flags) flags |= 0x80;
        value = flags;
        break;
    }
    case 0x102: value = voice_select_; break;
    case 0x103: value = register_select_; break;
    case 0x104:
    case 0x105: {
        // 16-bit registers give their low byte at 0x104 and high byte at
        // 0x105; 8-bit registers are read at 0x105.
        uint16_t v = read_register(register_select_, 8);
        // An 8-bit register read at 0x104 gives the same byte as at 0x105.
        if (is_16bit(register_select_))
            value = static_cast<uint8_t>(offset == 0x104 ? v : v >> 8);
        else
            value = static_cast<uint8_t>(v);
        record(GusAccess::reg_read, 8, offset, value);
        return value;
    }
    // Reading DRAM data does not advance dram_address_; software has to set the address for each
    // byte.
    case 0x107: value = dram_[dram_address_ & address_mask]; break;
    default: break;
    }
    record(GusAccess::port_read, 8, offset, value);
    return value;
}

uint16_t GusCard::read16(uint16_t port) {
    uint16_t offset = static_cast<uint16_t>(port - base_);
    // Only the data-low port takes a whole 16-bit access; other ports go through the PortDevice
    // default.
    if (offset != 0x104) return PortDevice::read16(port);
    uint16_t v = read_register(register_select_, 16);
    // Moves an 8-bit register's byte into the high half, so a 16-bit read at 0x104 matches byte
    // reads of 0x104/0x105.
    if (!is_16bit(register_select_)) v = static_cast<uint16_t>(v << 8);  // the byte sits at 0x105
    record(GusAccess::reg_read, 16, offset, v);
    return v;
}

void GusCard::write8(uint16_t port, uint8_t value) {
    uint16_t offset = static_cast<uint16_t>(port - base_);
    switch (offset) {
    // A 16-bit register is written only when the high byte arrives at 0x105, as data_low_ | (value
    // << 8). Writing 0x105 alone reuses whatever low byte was left.
    case 0x104: data_low_ = value; return;  // kept until the high byte comes
    case 0x105:
        if (is_16bit(register_select_))
            write_register(register_select_, static_cast<uint16_t>(data_low_ | (value << 8)), 16);
        else
            write_register(register_select_, value, 8);
        return;
    default: break;
    }
    // The register data ports return above and are logged by write_register as register writes,
    // not port writes.
    record(GusAccess::port_write, 8, offset, value);
    switch (offset) {
    case 0x000: mix_control_ = value; break;
    case 0x008: timer_select_ = value; break;
    // Port 0x009 is timer data only after 4 was written to 0x008; otherwise writes are ignored.
    // Bit 7 takes precedence and only clears both timer status bits.
    case 0x009:
        if (timer_select_ != 4) break;
        if (value & 0x80) {
            irq_status_ = static_cast<uint8_t>(irq_status_ & ~0x0C);
            break;
        }
        // Starting a stopped timer reloads its counter and phase. A timer that is already running
        // keeps counting, and a 0 bit stops it.
        for (int t = 0; t < 2; ++t) {
            bool start = (value >> t) & 1;
            if (start && !timer_running_[t]) {
                timer_counter_[t] = timer_count_[t];
                timer_phase_[t] = 0;
            }
            timer_running_[t] = start;
        }
        break;
    // Voice numbers are masked to 0..31, so voices_[voice_select_] stays in bounds.
    case 0x102: voice_select_ = value & 0x1F; break;
    case 0x103: register_select_ = value; break;
    case 0x107: dram_[dram_address_ & address_mask] = value; break;
    default: break;
    }
}

void GusCard::write16(uint16_t port, uint16_t value) {
    uint16_t offset = static_cast<uint16_t>(port - base_);
    if (offset != 0x104) {
        PortDevice::write16(port, value);
        return;
    }
    // A 16-bit write also leaves its low byte in data_low_ for a later byte write to 0x105.
    data_low_ = static_cast<uint8_t>(value);
    if (is_16bit(register_select_))
        write_register(register_select_, value, 16);
    else
        write_register(register_select_, static_cast<uint8_t>(value >> 8), 8);
}

// ---- Registers --------------------------------------------------------------

void GusCard::write_register(uint8_t reg, uint16_t value, uint8_t width) {
    // Register writes are logged before they take effect, under the port that carries them.
    record(GusAccess::reg_write, width, width == 16 ? 0x104 : 0x105, value);
    GusVoice& v = voices_[voice_select_];
    uint8_t byte = static_cast<uint8_t>(value);
    switch (reg) {
    case 0x00:
        // Bit 7 is dropped, and the stop bit (1) also sets the stopped bit (0), so writing 0x02
        // stops the voice at once.
        v.control = static_cast<uint8_t>(byte & 0x7F);
        if (byte & 0x02) v.control |= 0x01;
        break;
    case 0x01: v.frequency = value; break;
    case 0x02: v.loop_start = with_high(v.loop_start, value); break;
    case 0x03: v.loop_start = with_low(v.loop_start, value); break;
    case 0x04: v.end = with_high(v.end, value); break;
    case 0x05: v.end = with_low(v.end, value); break;
    case 0x06: v.ramp_rate = byte; break;
    case 0x07: v.ramp_start = byte; break;
    case 0x08: v.ramp_end = byte; break;
    case 0x09: v.volume = value; break;
    case 0x0A: v.position = with_high(v.position, value); break;
    case 0x0B: v.position = with_low(v.position, value); break;
    case 0x0C: v.pan = byte & 0x0F; break;
    case 0x0D:
        v.ramp_control = static_cast<uint8_t>(byte & 0x7F);
        if (byte & 0x02) v.ramp_control |= 0x01;
        v.ramp_counter = 0;
        break;
    case 0x0E: {
        // Bits 0..4 hold voices - 1 with a floor of 14. 0x1F gives 32, and 0x05 gives 6, which
        // becomes 14.
        uint8_t n = static_cast<uint8_t>((byte & 0x1F) + 1);
        active_voices_ = n < 14 ? 14 : n;
        break;
    }
    case 0x41: dma_control_ = byte; break;
    // Writing 0x43 replaces address bits 0..15 and writing 0x44 replaces bits 16..23, so either
    // half can be set first.
    case 0x43: dram_address_ = (dram_address_ & 0xFF0000u) | value; break;
    case 0x44: dram_address_ = (dram_address_ & 0xFFFFu) | (static_cast<uint32_t>(byte) << 16); break;
    case 0x45:
        timer_control_ = byte;
        // Clearing a timer's enable bit takes its status bit down.
        if (!(byte & 0x04)) irq_status_ = static_cast<uint8_t>(irq_status_ & ~0x04);
        if (!(byte & 0x08)) irq_status_ = static_cast<uint8_t>(irq_status_ & ~0x08);
        break;
    case 0x46: timer_count_[0] = byte; break;
    case 0x47: timer_count_[1] = byte; break;
    case 0x49: sampling_control_ = byte; break;
    case 0x4C:
        // A 0 in bit 0 resets the synthesizer, and the new value is stored afterwards, so reset_
        // reflects the byte written while DRAM and dram_address_ are kept.
        if (!(byte & 0x01)) synth_reset();
        reset_ = byte;
        break;
    default: break;
    }
}

// Voice registers are read under their number + 0x80. A write-only number falls through and
// returns 0xFF after masking.
uint16_t GusCard::read_register(uint8_t reg, uint8_t width) {
    const GusVoice& v = voices_[voice_select_];
    uint16_t value = 0xFFFF;
    switch (reg) {
    case 0x80: value = v.control; break;
    case 0x81: value = v.frequency; break;
    case 0x82: value = high_of(v.loop_start); break;
    case 0x83: value = low_of(v.loop_start); break;
    case 0x84: value = high_of(v.end); break;
    case 0x85: value = low_of(v.end); break;
    case 0x86: value = v.ramp_rate; break;
    case 0x87: value = v.ramp_start; break;
    case 0x88: value = v.ramp_end; break;
    case 0x89: value = v.volume; break;
    case 0x8A: value = high_of(v.position); break;
    case 0x8B: value = low_of(v.position); break;
    case 0x8C: value = v.pan; break;
    case 0x8D: value = v.ramp_control; break;
    // 14 active voices read back as 0xCD.
    case 0x8E: value = static_cast<uint16_t>(0xC0 | (active_voices_ - 1)); break;
    case 0x8F: value = 0xE0; break;  // no wavetable or ramp interrupt pending
    case 0x41:
        value = dma_control_;
        // Reading 0x41 or 0x49 hands back the value and clears bit 6, so a second read shows it
        // clear.
        dma_control_ = static_cast<uint8_t>(dma_control_ & ~0x40);  // the DMA interrupt flag
        break;
    case 0x49:
        value = sampling_control_;
        sampling_control_ = static_cast<uint8_t>(sampling_control_ & ~0x40);
        break;
    case 0x43: value = static_cast<uint16_t>(dram_address_); break;
    case 0x44: value = static_cast<uint8_t>(dram_address_ >> 16); break;
    case 0x45: value = timer_control_; break;
    case 0x46: value = timer_count_[0]; break;
    case 0x47: value = timer_count_[1]; break;
    case 0x4C: value = reset_; break;
    default: break;
    }
    (void)width;
    // width is not used: 8-bit registers are masked to a byte, and the port code picks which half
    // reaches the bus.
    if (!is_16bit(reg)) value &= 0xFF;
    return value;
}

// ---- The clock ----------------------------------------------------------------

void GusCard::timer_expired(int t) {
    // Timer 0 uses bit 0x04 and timer 1 uses 0x08, both in timer_control_ (enable) and irq_status_
    // (flag).
    uint8_t bit = static_cast<uint8_t>(0x04 << t);
    if (!(timer_control_ & bit)) return;
    if (irq_status_ & bit) return;  // not acknowledged yet: the line is still up
    irq_status_ = static_cast<uint8_t>(irq_status_ | bit);
    ++timer_interrupts_;
    if (logging_)
        log_.push_back(GusLogEntry{GusAccess::timer_irq, 0, voice_select_, register_select_, 0,
                                   static_cast<uint16_t>(t + 1), frames_});
    // The status bit is set either way, but the line is raised only with reset bit 2 (interrupts)
    // set.
    if (reset_ & 0x04) raise_irq(irq_);  // the handler may reprogram the card from here
}

// Timer 1 counts every 80 us, timer 2 every 320 us; one output sample is
// 1000000 / rate microseconds.
void GusCard::step_timers() {
    // timer_phase_ counts in units of 1 / rate microseconds. One output sample adds 1000000, and
    // one timer tick costs 80 or 320 times the rate.
    uint32_t rate = output_rate();
    for (int t = 0; t < 2; ++t) {
        if (!timer_running_[t]) continue;
        // At 44100 Hz timer 1 ticks every 3528000 units, about one tick per 3.5 samples. Count
        // 0xFF expires after 1 tick (80 us), and count 0 after 256 ticks.
        uint32_t step = (t == 0 ? 80u : 320u) * rate;
        timer_phase_[t] += 1000000;
        // The running flag is checked again in the loop because timer_expired may raise the
        // interrupt, and a handler can stop the timer there.
        while (timer_phase_[t] >= step && timer_running_[t]) {
            timer_phase_[t] -= step;
            if (++timer_counter_[t] >= 256) {
                timer_counter_[t] = timer_count_[t];
                timer_expired(t);
            }
        }
    }
}

void GusCard::step_ramp(GusVoice& v) {
    if (!running(v.ramp_control)) return;
    // Bits 6..7 of the rate select a step every 1, 8, 64 or 512 output samples. A rate of 0x45
    // adds 5 to the 12-bit level every 8 samples.
    static constexpr uint16_t every[4] = {1, 8, 64, 512};
    if (++v.ramp_counter < every[v.ramp_rate >> 6]) return;
    v.ramp_counter = 0;
    int32_t level = v.volume >> 4;
    int32_t increment = v.ramp_rate & 0x3F;
    // Ramp start and end are the high byte of a volume, so shifting by 4 puts them on the 12-bit
    // level scale.
    int32_t low = v.ramp_start << 4, high = v.ramp_end << 4;
    bool down = v.ramp_control & 0x40;
    level += down ? -increment : increment;
    bool past = down ? level <= low : level >= high;
    // Past the bound: bidirectional looping clamps and reverses, plain looping jumps to the
    // opposite bound, and no looping clamps and sets the stopped bit.
    if (past) {
        if (v.ramp_control & 0x08) {
            if (v.ramp_control & 0x10) {
                level = down ? low : high;
                v.ramp_control ^= 0x40;
            } else {
                level = down ? high : low;
            }
        } else {
            level = down ? low : high;
            v.ramp_control |= 0x01;
        }
    }
    if (level < 0) level = 0;
    if (level > 4095) level = 4095;
    v.volume = static_cast<uint16_t>(level << 4);
}

// Moves the position by frequency/1024 samples per call and reflects any overshoot past a bound.
void GusCard::step_position(GusVoice& v) {
    if (!running(v.control)) return;
    int64_t pos = v.position;
    int64_t start = v.loop_start, end = v.end;
    if (!(v.control & 0x40)) {
        pos += v.frequency;
        if (pos >= end) {
            if (v.control & 0x08) {
                if (v.control & 0x10) {
                    // Example: end 10240, position 10200 and frequency 1024 give 11224.
                    // Bidirectional looping reflects this to 9256 and turns the voice backwards.
                    // Forward looping with start 2048 gives 2048 + 984 = 3032.
                    pos = end - (pos - end);
                    v.control |= 0x40;
                } else {
                    pos = end > start ? start + (pos - end) : start;
                }
            } else {
                // Without looping, the voice parks at the end and sets its stopped bit.
                pos = end;
                v.control |= 0x01;
            }
        }
    } else {
        pos -= v.frequency;
        if (pos <= start) {
            if (v.control & 0x08) {
                if (v.control & 0x10) {
                    pos = start + (start - pos);
                    v.control = static_cast<uint8_t>(v.control & ~0x40);
                } else {
                    pos = end > start ? end - (start - pos) : end;
                }
            } else {
                pos = start;
                v.control |= 0x01;
            }
        }
    }
    if (pos < 0) pos = 0;
    // Negative results are clamped to 0, and the mask keeps the position inside the 30-bit range.
    v.position = static_cast<uint32_t>(pos) & (position_limit - 1);
}

int32_t GusCard::voice_sample(const GusVoice& v) const {
    // Linear interpolation between the byte at the position and the next byte; the next byte wraps
    // to 0 at the end of DRAM.
    uint32_t address = v.position >> 10;
    int32_t frac = static_cast<int32_t>(v.position & 0x3FF);
    int32_t s0 = static_cast<int8_t>(dram_[address & address_mask]);
    int32_t s1 = static_cast<int8_t>(dram_[(address + 1) & address_mask]);
    // Dividing by 4 scales a byte of 127 at fraction 0 to 32512. Bytes 10 and 20 at fraction 512
    // give 3840.
    return (s0 * (1024 - frac) + s1 * frac) / 4;  // 16-bit scale
}

void GusCard::next_frame() {
    prev_[0] = cur_[0];
    prev_[1] = cur_[1];
    // Without reset bit 0, timers and voices stay frozen and the frame is silent.
    bool synth_runs = reset_ & 0x01;
    // Timers step before the voices are mixed, so register writes made by a handler here already
    // shape this frame.
    if (synth_runs) step_timers();  // may run the interrupt handler
    int64_t left = 0, right = 0;
    if (synth_runs) {
        const PanGains& pans = pan_table();
        int n = active_voices_;
        for (int i = 0; i < n; ++i) {
            GusVoice& v = voices_[i];
            // The sample is scaled by the volume gain (>> 16) and then by each pan gain (>> 15).
            int64_t s = static_cast<int64_t>(voice_sample(v)) * gus_volume_gain(v.volume) >> 16;
            left += s * pans.left[v.pan] >> 15;
            right += s * pans.right[v.pan] >> 15;
            // The position and ramp advance after the sample is taken, so each frame plays the
            // state the registers showed before it.
            step_position(v);
            step_ramp(v);
        }
    }
    // Voices keep advancing while the output is muted. Sound needs reset bits 0 and 1 set and mix
    // control bit 1 clear.
    bool audible = (reset_ & 0x03) == 0x03 && !(mix_control_ & 0x02);
    cur_[0] = audible ? saturate16(left) : 0;
    cur_[1] = audible ? saturate16(right) : 0;
    ++frames_;
}

void GusCard::mix_into(int16_t* out, std::size_t frames, uint32_t device_rate) {
    // device_rate 0 returns early; otherwise it would divide by zero below.
    if (!attached_ || device_rate == 0) return;
    for (std::size_t f = 0; f < frames; ++f) {
        // Each device frame adds the card rate, and each full device_rate produces one card frame.
        // At 44100 into 48000 the phase goes 44100, then 88200 - 48000 = 40200 after one new card
        // frame.
        phase_ += output_rate();
        while (phase_ >= device_rate) {
            phase_ -= device_rate;
            next_frame();
        }
        for (int side = 0; side < 2; ++side) {
            int64_t a = prev_[side], b = cur_[side];
            int64_t p = device_rate;
            int64_t t = static_cast<int64_t>(phase_);
            // Weighs prev and cur by how far the phase has advanced toward the next card frame.
            // With t = 44100 of 48000, cur gets 44100/48000 of the weight.
            int64_t v = (a * (p - t) + b * t) / p;
            int16_t& o = out[2 * f + static_cast<std::size_t>(side)];
            // Adds to what is already in the buffer, so several sources can share one buffer.
            o = saturate16(o + v);
        }
    }
}

// Unlike mix_into, this overwrites the buffer and runs whether or not the card is attached.
void GusCard::render_native(int16_t* out, std::size_t frames) {
    for (std::size_t f = 0; f < frames; ++f) {
        next_frame();
        out[2 * f] = static_cast<int16_t>(cur_[0]);
        out[2 * f + 1] = static_cast<int16_t>(cur_[1]);
    }
}

GusCard& gus_card() {
    // One card instance for the program, created on first use.
    static GusCard card;
    return card;
}

void attach_gus(uint16_t port, uint8_t irq) {
    IrqOff off;
    GusCard& card = gus_card();
    // Detaching first stops an earlier attach from leaving its old port ranges mapped to the card.
    detach_ports(&card);
    card.power_on(port, irq);
    // Two 16-port windows: base + 0x000 and base + 0x100.
    attach_ports(port, 16, &card);
    attach_ports(static_cast<uint16_t>(port + 0x100), 16, &card);
    attach_sound_source(&card);
}

void detach_gus() {
    IrqOff off;
    // The card comes off the bus and the sound sources before it is cleared, all under the IrqOff
    // guard.
    detach_ports(&gus_card());
    detach_sound_source(&gus_card());
    gus_card().power_off();
}

// A state reset leaves the card detached and powered off.
void reset_gus_card() { detach_gus(); }

namespace {

// The DRAM is exposed as a separate memory range, and transfer_state covers the registers and
// counters.
const StateRegistration gus_card_state{StateEntry{
    .order = 130,
    .name = "gus_card",
    .reset = reset_gus_card,
    .transfer = [](StateIo& io) { gus_card().transfer_state(io); },
    .memory = [](std::vector<MemoryRange>& out) { out.push_back(gus_card().dram_range()); },
}};

}  // namespace

}  // namespace ag::host
