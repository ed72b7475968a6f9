// SPDX-License-Identifier: MIT
#include "music/sb_backend.h"

#include "host/dos/dos.h"
#include "host/machine/memory_map.h"
#include "host/machine/ports.h"
#include "music/state.h"
#include "host/machine/state_registry.h"

namespace ag::music {

// Drives a Sound Blaster or Sound Blaster Pro for the mixer back end: DSP commands go to ports at
// player.port, the ring is fed through DMA channel 1 via the controller's ports, and an interrupt
// handler ends each transfer. card_init finds the ring's physical address, then resets and sets up
// the DSP. card_start installs the handler and starts the transfer. card_stop halts DMA, resets
// the DSP and puts back the saved handler. The plain card gets a new block from each interrupt,
// while the Pro is started once in high-speed mode.
const uint8_t time_constant_table[output_rate_count] = {156, 173, 185, 194, 200, 206, 211, 214, 218,
                                                        220, 223, 225, 227, 228, 230, 231, 232, 233};

SbBackendState sb_state;

namespace {

uint16_t dsp_port(uint16_t offset) { return static_cast<uint16_t>(player.port + offset); }

// End-of-interrupt to both controllers, whatever the line.
void end_of_interrupt() {
    host::out8(0x20, 0x20);
    host::out8(0xA0, 0x20);
}

}  // namespace

void sb_dsp_write(uint8_t value) {
    // Wait while busy, but not for ever: after the last read the byte goes out anyway.
    for (uint32_t i = 0; i < sb_status_reads; ++i)
        if (!(host::in8(dsp_port(0xC)) & 0x80)) break;
    host::out8(dsp_port(0xC), value);
}

bool sb_reset_dsp() {
    // A reset pulse on +6 (1, then 0). The code then waits, for a bounded time, for bit 7 of +0xE
    // and looks for 0xAA at +0xA in up to 100 reads; without 0xAA, setup and card_init fail.
    host::out8(dsp_port(0x6), 1);
    // The virtual card needs no time in reset before the line drops again.
    host::out8(dsp_port(0x6), 0);
    for (uint32_t i = 0; i < sb_status_reads; ++i)
        if (host::in8(dsp_port(0xE)) & 0x80) break;
    for (int i = 0; i < 100; ++i)
        if (host::in8(dsp_port(0xA)) == 0xAA) return true;
    return false;
}

bool sb_setup_dsp(uint8_t rate_index) {
    if (!sb_reset_dsp()) return false;
    sb_dsp_write(0xD1);
    sb_dsp_write(0x40);
    // Index 0 gives 156, that is 1000000 / (256 - 156) = 10000 Hz; an index past the table falls
    // back to it.
    sb_dsp_write(time_constant_table[rate_index < output_rate_count ? rate_index : 0]);
    return true;
}

void sb_program_dma() {
    // Value 5 masks channel 1 while it is programmed; value 1 at the end unmasks it.
    host::out8(0x0A, 5);
    host::out8(0x0B, sb_dma_mode);
    // Clearing the flip-flop makes the following address and count pairs go out low byte first;
    // the ring's page goes to 0x83.
    host::out8(0x0C, 0xFF);
    host::out8(0x02, static_cast<uint8_t>(sb_state.ring_phys_low));
    host::out8(0x02, static_cast<uint8_t>(sb_state.ring_phys_low >> 8));
    host::out8(0x83, sb_state.ring_page);
    host::out8(0x03, static_cast<uint8_t>(sb_block_length));
    host::out8(0x03, static_cast<uint8_t>(sb_block_length >> 8));
    host::out8(0x0A, 1);
}

void sb_start_block(uint16_t length) {
    sb_dsp_write(0x14);
    // The length follows command 0x14 low byte first, the same count the DMA controller gets.
    sb_dsp_write(static_cast<uint8_t>(length));
    sb_dsp_write(static_cast<uint8_t>(length >> 8));
}

void sb_start_high_speed(uint16_t length) {
    sb_start_block(length);
    sb_dsp_write(0x90);
}

uint16_t sb_read_play_position() {
    auto reading = [] {
        host::IrqOff off;  // both bytes go through the controller's one flip-flop
        uint8_t lo = host::in8(0x02);
        uint8_t hi = host::in8(0x02);
        return static_cast<uint16_t>((lo | (hi << 8)) - sb_state.ring_phys_low);
    };
    uint16_t first = reading();
    for (int i = 0; i < 3; ++i) {
        uint16_t later = reading();
        // Example: a first reading of 4090 followed by a later 3 returns 3; if no later reading is
        // lower, the first one is returned.
        if (later < first) return later;
    }
    return first;
}

void sb_interrupt_handler() {
    // Only the plain card is acknowledged and given a new block of the same length here; for other
    // devices the handler only ends the interrupt.
    if (player.device_type == device_sound_blaster) {
        (void)host::in8(dsp_port(0xE));  // acknowledge the DSP
        sb_start_block(sb_block_length);
    }
    end_of_interrupt();
}

void SoundBlasterBackend::card_prepare() {
    if (player.device_type != device_sound_blaster_pro) return;
    // Mixer register 0x0E is written through the index port at +4 and the data port at +5; 0x22
    // differs from 0x20 only in bit 1, which is set for stereo.
    host::out8(dsp_port(0x4), 0x0E);
    host::out8(dsp_port(0x5), player.stereo ? 0x22 : 0x20);
}

bool SoundBlasterBackend::card_init() {
    // The address is split for the controller: for example, physical 0x12345 gives low word 0x2345
    // and page 0x01.
    uint32_t phys = host::physical_address(dma_ring);
    if (phys == host::no_physical_address) return false;  // out of the DMA controller's reach
    sb_state.ring_phys_low = static_cast<uint16_t>(phys);
    sb_state.ring_page = static_cast<uint8_t>(phys >> 16);
    return sb_setup_dsp(player.rate_index);
}

void SoundBlasterBackend::card_start() {
    // A line number the controllers do not have gets no handler (no card can
    // interrupt on it).
    if (player.irq < 16) {
        // The previous handler is kept for card_stop and for snapshots.
        sb_state.saved_handler = host::install_irq_handler(player.irq, sb_interrupt_handler);
        host::enable_irq(player.irq);
    }
    if (player.device_type == device_sound_blaster) {
        sb_program_dma();
        sb_start_block(sb_block_length);
    } else {
        // For the Pro a zero-length block goes out before DMA is programmed, then the high-speed
        // start follows with the full length.
        sb_start_block(0);
        sb_program_dma();
        sb_start_high_speed(sb_block_length);
    }
}

void SoundBlasterBackend::card_stop() {
    // Masks channel 1, clears the flip-flop and unmasks it again; the DSP reset below then ends
    // the transfer.
    host::out8(0x0A, 5);
    host::out8(0x0C, 0);
    host::out8(0x0A, 1);
    sb_setup_dsp(0);  // the reset ends the transfer
    // Only lines below 16 got a handler in card_start, so only they get the old one back.
    if (player.irq < 16) host::install_irq_handler(player.irq, sb_state.saved_handler);
}

SoundBlasterBackend& sound_blaster_backend() {
    // One instance serves both device numbers that install_sound_blaster_backend maps to it.
    static SoundBlasterBackend backend;
    return backend;
}

void install_sound_blaster_backend() {
    set_device_backend(device_sound_blaster, &sound_blaster_backend());
    set_device_backend(device_sound_blaster_pro, &sound_blaster_backend());
}

void reset_sb_backend() { sb_state = SbBackendState{}; }

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration sb_backend_state{StateEntry{
    .order = 380,
    .name = "sb_backend",
    .reset = reset_sb_backend,
    .transfer =
        [](StateIo& io) {
            io.pod(sb_state.ring_phys_low);
            io.pod(sb_state.ring_page);
            // The saved handler is transferred as a routine of role card_irq; sb_handler_routine
            // registers sb_interrupt_handler under that role by name.
            io.routine(sb_state.saved_handler, host::RoutineRole::card_irq);
        },
}};

const host::RoutineRegistration sb_handler_routine{host::RoutineRole::card_irq, "sb_interrupt_handler",
                                                   sb_interrupt_handler};

}  // namespace

}  // namespace ag::music
