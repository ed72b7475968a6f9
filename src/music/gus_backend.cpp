// SPDX-License-Identifier: MIT
#include "music/gus_backend.h"

#include "host/dos/dos.h"
#include "host/machine/interrupts.h"
#include "host/machine/ports.h"
#include "music/sequencer.h"
#include "music/state.h"
#include "host/machine/state_registry.h"

namespace ag::music {

// Filled by gus_upload_samples, and saved and restored by the state entry at the end of this file.
GusInstrument gus_instruments[max_instruments];
GusInstrument gus_silent_instrument;
bool tick_phase = false;

namespace {

// Port offsets from player.port.
constexpr uint16_t mix_control_port = 0x000;
constexpr uint16_t irq_status_port = 0x006;
constexpr uint16_t timer_select_port = 0x008;
constexpr uint16_t timer_data_port = 0x009;
constexpr uint16_t voice_select_port = 0x102;
constexpr uint16_t register_select_port = 0x103;
constexpr uint16_t data_low_port = 0x104;
constexpr uint16_t data_high_port = 0x105;
constexpr uint16_t dram_data_port = 0x107;

// The same value as gus_volume_table[0], the near-silent level that fades go to.
constexpr uint16_t fade_volume = 0x1770;
constexpr uint8_t fastest_ramp = 0x3F;
// Bounds the wait in gus_row_update for a ramp down to end.
constexpr int ramp_wait_reads = 20;

// The interrupt handler that start() replaced; stop() puts it back.
host::IrqHandler saved_handler = nullptr;

// The sum wraps to 16 bits, like a port number.
uint16_t at(uint16_t offset) { return static_cast<uint16_t>(player.port + offset); }

// The short pause a register select or data write needs on the card; a
// no-op on this bus.
inline void io_delay() {}

void end_of_interrupt() {
    // Sends end-of-interrupt to both interrupt controllers, master first and then slave.
    host::out8(0x20, 0x20);
    host::out8(0xA0, 0x20);
}

// The timer handler's acknowledge: take the timer 1 status down and re-arm
// its interrupt, clear pending voice interrupts.
void acknowledge_card() {
    // The timer control is cleared and set back to 4 only when bit 0x04 of the status port is set.
    if (host::in8(at(irq_status_port)) & 0x04) {
        gus_write8(gf1::timer_control, 0);
        gus_write8(gf1::timer_control, 4);
    }
    (void)gus_read8(gf1::irq_source);
}

}  // namespace

// ---- Register access ---------------------------------------------------------

void gus_select_voice(int voice) { host::out8(at(voice_select_port), static_cast<uint8_t>(voice)); }

void gus_write8(uint8_t reg, uint8_t value) {
    // Interrupts stay off until the end of the scope, so the timer handler's own register access
    // can never come between the register select and its data write.
    host::IrqOff held;
    host::out8(at(register_select_port), reg);
    io_delay();
    host::out8(at(data_high_port), value);
    io_delay();
}

void gus_long_delay() {
    // The nine reads only spend time; their values are dropped.
    for (int i = 0; i < 9; ++i) (void)host::in8(at(dram_data_port));
}

void gus_write8_twice(uint8_t reg, uint8_t value) {
    gus_write8(reg, value);
    gus_long_delay();
    // The second write comes after the long delay.
    gus_write8(reg, value);
}

void gus_write16(uint8_t reg, uint16_t value) {
    host::IrqOff held;
    host::out8(at(register_select_port), reg);
    io_delay();
    // The 16-bit value goes to the low data port in one access.
    host::out16(at(data_low_port), value);
    io_delay();
}

uint8_t gus_read8(uint8_t reg) {
    host::IrqOff held;
    host::out8(at(register_select_port), reg);
    // The read happens while interrupts are still held off, before held is destroyed.
    return host::in8(at(data_high_port));
}

uint16_t gus_read16(uint8_t reg) {
    host::IrqOff held;
    host::out8(at(register_select_port), reg);
    return host::in16(at(data_low_port));
}

void gus_write_address(uint8_t high_reg, uint32_t address) {
    // The high register gets address bits 7 and up, and the low register gets bits 0..6 moved to
    // bits 9..15: 0x12345 gives 0x0246 and 0x8A00. The low register is the number after the high
    // one.
    gus_write16(high_reg, static_cast<uint16_t>(address >> 7));
    gus_write16(static_cast<uint8_t>(high_reg + 1), static_cast<uint16_t>((address << 9) & 0xFFFF));
}

void gus_set_pan(int voice, uint8_t pan) {
    // Holds interrupts across both the select and the write, because gus_write8 alone covers only
    // its own register pair.
    host::IrqOff held;
    gus_select_voice(voice);
    gus_write8(gf1::pan_position, pan);
}

// ---- Operations ----------------------------------------------------------------

uint8_t gus_timer_count(uint32_t rate) {
    uint32_t q = rate ? 12500 / (2 * rate) : 0xFF;  // rate 0 never comes from the loader or T
    // Rate 50 gives q 125 and count 130; rate 0 gives count 0.
    return static_cast<uint8_t>(255 - (q & 0xFF));
}

uint16_t gus_frequency_for(uint32_t period) {
    // gus_set_frequency returns before calling this with period 0. Period 428 gives 868. Very
    // small periods are held to 0xFFFF: period 5 gives 74376, which becomes 65535.
    uint32_t f = 371882 / period;
    return static_cast<uint16_t>(f > 0xFFFF ? 0xFFFF : f);
}

void gus_reset() {
    // Reset goes low and then high, with a long delay after each, and then DMA, timer and sampling
    // are turned off.
    gus_write8(gf1::reset, 0);
    gus_long_delay();
    gus_write8(gf1::reset, 1);
    gus_long_delay();
    gus_write8(gf1::dma_control, 0);
    gus_write8(gf1::timer_control, 0);
    gus_write8(gf1::sampling_control, 0);
    gus_write8(gf1::active_voices, 0xCF);
    (void)host::in8(at(irq_status_port));
    (void)gus_read8(gf1::dma_control);
    (void)gus_read8(gf1::sampling_control);
    (void)gus_read8(gf1::irq_source);
    // Stops every voice and its ramp, from voice 31 down to 0. The status reads before and after
    // take down any pending interrupts.
    for (int v = 31; v >= 0; --v) {
        gus_select_voice(v);
        gus_write8(gf1::voice_control, 3);
        gus_write8(gf1::ramp_control, 3);
    }
    (void)gus_read8(gf1::dma_control);
    (void)gus_read8(gf1::sampling_control);
    (void)gus_read8(gf1::irq_source);
    gus_write8(gf1::reset, 7);
    // Only voices 0..15 get the fastest ramp rate and the fade level.
    for (int v = 0; v < 16; ++v) {
        gus_select_voice(v);
        gus_write8(gf1::ramp_rate, fastest_ramp);
        gus_write16(gf1::current_volume, fade_volume);
    }
    host::out8(at(mix_control_port), 1);
}

void gus_set_timer(uint32_t rate) {
    // The count is reckoned before interrupts go off. The card and timer writes then run as one
    // block, which ends by enabling the interrupt line.
    uint8_t count = gus_timer_count(rate);
    host::IrqOff held;
    host::out8(at(mix_control_port), 9);
    gus_write8(gf1::timer1_count, count);
    gus_write8(gf1::timer_control, 4);
    host::out8(at(timer_select_port), 4);
    host::out8(at(timer_data_port), 1);
    host::enable_irq(player.irq);
}

void gus_set_frequency(int voice, uint32_t period) {
    gus_select_voice(voice);
    // For a zero period the voice is still selected, but its frequency stays as it was.
    if (period == 0) return;
    gus_write16(gf1::frequency, gus_frequency_for(period));
}

void gus_ramp_volume(int voice, uint16_t value) {
    gus_select_voice(voice);
    // Any running ramp is stopped before the current volume is read.
    gus_write8_twice(gf1::ramp_control, 3);
    // Only the high byte of the current volume is compared and ramped, so a change in the low byte
    // alone writes nothing more.
    uint8_t current = static_cast<uint8_t>(gus_read16(gf1::current_volume | gf1::read) >> 8);
    uint8_t target = static_cast<uint8_t>(value >> 8);
    if (current == target) return;
    uint8_t direction;
    // The ramp start must sit below the ramp end, so a fall swaps them and uses direction 0x40: a
    // current 0xD0 and a target 0x9C give start 0x9C, end 0xD0.
    if (current < target) {
        gus_write8(gf1::ramp_start, current);
        gus_write8(gf1::ramp_end, target);
        direction = 0x00;
    } else {
        gus_write8(gf1::ramp_start, target);
        gus_write8(gf1::ramp_end, current);
        direction = 0x40;
    }
    gus_write8(gf1::ramp_rate, fastest_ramp);
    // This write replaces the 3 written above, so the ramp is only let go once its rate and limits
    // are set.
    gus_write8_twice(gf1::ramp_control, direction);
}

void gus_start_voice(int voice, uint8_t instrument) {
    // Instrument numbers past the table play the silent instrument.
    const GusInstrument& ins = instrument < max_instruments ? gus_instruments[instrument] : gus_silent_instrument;
    gus_select_voice(voice);
    // A silent instrument starts at its block's base whatever the channel position; any other
    // instrument is offset by the channel position. voice & 31 keeps the channel index below 32.
    uint32_t address = ins.silent ? ins.dram_base : ins.dram_base + channels[voice & 31].position;
    gus_write_address(gf1::current_high, address);
    gus_write_address(gf1::loop_start_high, ins.dram_loop_start);
    gus_write_address(gf1::end_high, ins.dram_end);
    // The voice-mode write comes last, after all three addresses.
    gus_write8_twice(gf1::voice_control, ins.voice_mode);
}

void gus_stop_voice(int voice) {
    gus_select_voice(voice);
    // Read-modify-write keeps the other control bits and sets the two low ones, the same 3 that
    // gus_reset writes.
    uint8_t control = gus_read8(gf1::voice_control | gf1::read);
    gus_write8_twice(gf1::voice_control, static_cast<uint8_t>(control | 0x03));
}

void gus_row_update() {
    // Four passes run in this order: fade down, wait and stop, restart, then new volumes. Every
    // fade starts in the first pass, so the fades run together before any waiting.
    const int n = channel_count;
    for (int c = 0; c < n; ++c) {
        const Channel& ch = channels[c];
        // Disabled channels are faded on every row, and so are channels with a restart or stop
        // pending.
        if (!ch.enabled || (ch.gus_pending & (pending_trigger | pending_stop))) gus_ramp_volume(c, fade_volume);
    }
    for (int c = 0; c < n; ++c) {
        Channel& ch = channels[c];
        if (!ch.enabled || !(ch.gus_pending & (pending_trigger | pending_stop))) continue;
        // The stop flag is cleared here; the trigger flag stays set for the next pass.
        ch.gus_pending = static_cast<uint8_t>(ch.gus_pending & ~pending_stop);
        gus_select_voice(c);
        // Give the ramp down a moment to end; the wait is bounded.
        for (int i = 0; i < ramp_wait_reads; ++i)
            if (gus_read8(gf1::ramp_control | gf1::read) & 0x01) break;
        // Whether the wait ended early or ran out, the ramp is then stopped and the voice stopped.
        gus_write8_twice(gf1::ramp_control, 3);
        gus_stop_voice(c);
    }
    for (int c = 0; c < n; ++c) {
        Channel& ch = channels[c];
        if (!ch.enabled || !(ch.gus_pending & pending_trigger)) continue;
        ch.gus_pending = static_cast<uint8_t>(ch.gus_pending & ~pending_trigger);
        // The frequency comes from the channel's stored period and is set before the voice starts.
        gus_set_frequency(c, ch.period);
        gus_start_voice(c, ch.instrument);
    }
    for (int c = 0; c < n; ++c) {
        Channel& ch = channels[c];
        if (!ch.enabled || !(ch.gus_pending & pending_volume)) continue;
        ch.gus_pending = static_cast<uint8_t>(ch.gus_pending & ~pending_volume);
        // Volume changes ramp to gus_volume_for of the channel volume, after any restart in the
        // pass before.
        gus_ramp_volume(c, gus_volume_for(ch.volume));
    }
}

namespace {

// Writes `count` bytes into DRAM from address d on (d moves behind them):
// the high address register first, the low one before every byte, the high
// one again at each 64 KB boundary.
template <typename Byte>
void upload(uint32_t& d, uint32_t count, Byte byte) {
    // The high part (bits 16 and up) is written once here and again only when d crosses a 64 KB
    // boundary. The low 16 bits are written before each byte.
    gus_write8(gf1::dram_high, static_cast<uint8_t>(d >> 16));
    for (uint32_t i = 0; i < count; ++i) {
        gus_write16(gf1::dram_low, static_cast<uint16_t>(d));
        host::out8(at(dram_data_port), byte(i));
        ++d;
        if ((d & 0xFFFF) == 0) gus_write8(gf1::dram_high, static_cast<uint8_t>(d >> 16));
    }
}

}  // namespace

void gus_upload_samples() {
    // DRAM is filled from address 0, in instrument order.
    uint32_t d = 0;
    const int count = module_view.instrument_count;
    bool without_sample[max_instruments] = {};
    for (int k = 0; k < count && k < max_instruments; ++k) {
        InstrumentSample s = instrument_sample(static_cast<uint8_t>(k));
        GusInstrument& ins = gus_instruments[k];
        // Length and loop points are cut to 16 bits.
        const uint32_t length = s.length & 0xFFFF;
        const uint32_t begin = s.loop_begin & 0xFFFF;
        const uint32_t end = s.loop_end & 0xFFFF;
        uint32_t stop;
        // Equal loop points mean no loop, so the voice plays once up to the length. Otherwise it
        // loops and ends at the loop end.
        if (end == begin) {
            ins.voice_mode = 0x00;
            stop = length;
        } else {
            ins.voice_mode = 0x08;
            stop = end;
        }
        ins.dram_loop_start = begin;
        ins.dram_end = stop;
        ins.silent = false;
        // Only a sample with bytes gets its addresses made absolute by adding d. An instrument
        // with length 0 is replaced by the silent one afterwards.
        if (length != 0) {
            ins.dram_base = d;
            ins.dram_loop_start += d;
            ins.dram_end += d;
            // Bytes past the end of the image count as silence.
            upload(d, length + sample_tail, [&s](uint32_t i) {
                // Each byte gets 0x80 added, so 0x80 becomes 0x00 and 0xFF becomes 0x7F.
                const uint8_t byte = i < s.limit ? s.data[i] : 0x80;
                return static_cast<uint8_t>(byte + 0x80);
            });
        } else {
            without_sample[k] = true;
        }
        // Moves d up to the next multiple of 32, always by 1 to 32 bytes, and also after an
        // instrument with no sample: 1000 becomes 1024, and 1024 becomes 1056.
        d = (d + 32) & ~31u;
    }
    // The silent block (signed 0), played once from its start to its middle:
    // the voice then holds a byte of silence, as a stopped voice does.
    gus_silent_instrument = {d, d, d + gus_silent_block / 2, 0x00, true};
    // The silent block is written at the address just recorded in gus_silent_instrument.
    upload(d, gus_silent_block, [](uint32_t) { return uint8_t{0}; });
    // Instruments past the file's count, and those without a sample, become copies of the silent
    // instrument.
    for (int k = 0; k < max_instruments; ++k)
        if (k >= count || without_sample[k]) gus_instruments[k] = gus_silent_instrument;
}

void gus_set_pan_positions() {
    for (int v = 0; v < 32; ++v) {
        gus_select_voice(v);
        // Right-side channels pan to 12 and the others to 3, for all 32 voices.
        gus_write8(gf1::pan_position, channels[v].right_side ? 12 : 3);
    }
    // Voice 6 is then set to 7, overriding the value the loop gave it.
    gus_select_voice(6);
    gus_write8(gf1::pan_position, 7);
}

void gus_timer_handler() {
    // The acknowledge and the end-of-interrupt both come before the sequencer tick.
    acknowledge_card();
    end_of_interrupt();
    tick_phase = !tick_phase;
    // Only every second interrupt ticks; the first interrupt after init sets the phase and ticks.
    if (tick_phase) sequencer_tick();
}

// ---- Player life cycle -----------------------------------------------------------

bool GusBackend::init() {
    // Runs the timer briefly at rate 50, then turns it off and resets the card again, then clears
    // pending interrupts at both controllers and at the card. It always reports success.
    tick_phase = false;
    gus_reset();
    gus_set_timer(50);
    gus_write8(gf1::timer_control, 0);
    gus_reset();
    end_of_interrupt();
    acknowledge_card();
    end_of_interrupt();
    return true;
}

void GusBackend::module_loaded() {
    gus_upload_samples();
    gus_set_pan_positions();
}

void GusBackend::start() {
    // The handler is installed before the timer is programmed, and the previous handler is kept
    // for stop().
    saved_handler = host::install_irq_handler(player.irq, gus_timer_handler);
    host::enable_irq(player.irq);
    gus_set_timer(song.tick_rate);
}

void GusBackend::stop() {
    // The timer goes off first, then the card is reset, then the old handler is put back.
    gus_write8(gf1::timer_control, 0);
    gus_reset();
    host::install_irq_handler(player.irq, saved_handler);
    saved_handler = nullptr;
}

// voice & 31 keeps the channel index in range.
void GusBackend::start_voice(int voice) { gus_start_voice(voice, channels[voice & 31].instrument); }

void GusBackend::tick_rate_changed() { gus_set_timer(song.tick_rate); }

GusBackend& gus_backend() {
    // A single instance, built on first use.
    static GusBackend backend;
    return backend;
}

void install_ultrasound_backend() { set_device_backend(device_ultrasound, &gus_backend()); }

void reset_gus_backend() {
    // Resets the instruments, the phase and the saved handler; no card register is written.
    for (GusInstrument& ins : gus_instruments) ins = GusInstrument{};
    gus_silent_instrument = GusInstrument{};
    tick_phase = false;
    saved_handler = nullptr;
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

// Transfers every instrument, then the silent one, then the phase and the saved handler. The order
// of these calls fixes the layout of the entry's data.
const host::StateRegistration gus_backend_state{StateEntry{
    .order = 390,
    .name = "gus_backend",
    .reset = reset_gus_backend,
    .transfer =
        [](StateIo& io) {
            for (GusInstrument& g : gus_instruments) {
                io.pod(g.dram_base);
                io.pod(g.dram_loop_start);
                io.pod(g.dram_end);
                io.pod(g.voice_mode);
                io.flag(g.silent);
            }
            io.pod(gus_silent_instrument.dram_base);
            io.pod(gus_silent_instrument.dram_loop_start);
            io.pod(gus_silent_instrument.dram_end);
            io.pod(gus_silent_instrument.voice_mode);
            io.flag(gus_silent_instrument.silent);
            io.flag(tick_phase);
            // The saved handler is transferred through its routine role, not as a bare pointer.
            io.routine(saved_handler, host::RoutineRole::card_irq);
        },
}};

// Registers gus_timer_handler under the card_irq role that saved_handler is transferred with
// above.
const host::RoutineRegistration gus_handler_routine{host::RoutineRole::card_irq, "gus_timer_handler", gus_timer_handler};

}  // namespace

}  // namespace ag::music
