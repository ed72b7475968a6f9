// SPDX-License-Identifier: MIT
// The first DMA controller of the virtual PC (channels 0..3, 8-bit
// transfers) with its page registers. A device asks for one byte at a time
// from its channel; the controller reads it from conventional memory at
// page:current address, steps the address (16 bits: a transfer never crosses
// a 64 KB boundary, it wraps inside it) and counts down; at the terminal count
// an auto-initialised channel starts again from its base address and count,
// any other masks itself.
//
// Ports: 0x00-0x07 address and count of channels 0..3 (low byte, then high
// byte, through the shared byte-pointer flip-flop; reads give the current
// values), 0x08 status, 0x0A single mask, 0x0B mode, 0x0C flip-flop clear,
// 0x0D master clear, 0x0E clear all masks, 0x0F all masks; page registers
// 0x87, 0x83, 0x81, 0x82 for channels 0..3.
#pragma once
#include <cstdint>

#include "host/machine/ports.h"

namespace ag::host {

class StateIo;

class DmaController final : public PortDevice {
public:
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;

    // One byte from memory for the device on `channel` (a memory-to-device
    // transfer). False when the channel is masked or not set up for reading;
    // the device then waits.
    bool read_byte(int channel, uint8_t& byte);

    struct Channel {
        uint16_t base_address = 0, current_address = 0;
        uint16_t base_count = 0, current_count = 0;
        uint8_t page = 0;
        uint8_t mode = 0;
    };
    const Channel& channel(int c) const { return channels_[c & 3]; }
    bool masked(int c) const { return (mask_ >> (c & 3)) & 1; }
    bool flip_flop_high() const { return flip_flop_; }
    uint64_t bytes_transferred() const { return transferred_; }

    void reset();
    void transfer_state(StateIo& io);

private:
    Channel channels_[4];
    uint8_t mask_ = 0x0F;
    uint8_t status_ = 0;
    bool flip_flop_ = false;
    uint8_t other_pages_[16] = {};
    uint64_t transferred_ = 0;
};

DmaController& dma_controller();
void reset_dma();

}  // namespace ag::host
