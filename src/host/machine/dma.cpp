// SPDX-License-Identifier: MIT
#include "host/machine/dma.h"

#include "host/machine/cpu.h"
#include "host/machine/memory_map.h"
#include "host/machine/state_registry.h"

namespace ag::host {

namespace {

// Page register port -> channel, -1 for the ports no channel of this controller uses.
int page_channel(uint16_t port) {
    // The four page registers of this controller: 0x87, 0x83, 0x81 and 0x82 map to channels 0 to
    // 3. Every other port from 0x80 up is kept in other_pages_ by its low four bits.
    switch (port) {
    case 0x87: return 0;
    case 0x83: return 1;
    case 0x81: return 2;
    case 0x82: return 3;
    default: return -1;
    }
}

constexpr uint8_t mode_autoinit = 0x10;
constexpr uint8_t mode_decrement = 0x20;
constexpr uint8_t mode_transfer_mask = 0x0C;
constexpr uint8_t mode_read_transfer = 0x08;  // memory to device

}  // namespace

uint8_t DmaController::read8(uint16_t port) {
    if (port >= 0x80) {
        int c = page_channel(port);
        return c >= 0 ? channels_[c].page : other_pages_[port & 15];
    }
    if (port < 0x08) {
        // Ports 0 to 7: the channel is port >> 1, an even port is the address and an odd port the
        // count. The shared flip-flop gives the low byte and then the high byte, toggling on each
        // access, so two reads of port 2 give channel 1's address low and then high.
        const Channel& ch = channels_[port >> 1];
        uint16_t v = (port & 1) ? ch.current_count : ch.current_address;
        uint8_t b = flip_flop_ ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v);
        flip_flop_ = !flip_flop_;
        return b;
    }
    if (port == 0x08) {
        uint8_t s = status_;
        // The high nibble, which holds the request bits, survives the read.
        status_ = static_cast<uint8_t>(status_ & 0xF0);  // reading clears the terminal-count bits
        return s;
    }
    // Only the low four bits carry the mask; the upper four read as set.
    if (port == 0x0F) return static_cast<uint8_t>(0xF0 | mask_);
    return 0xFF;
}

void DmaController::write8(uint16_t port, uint8_t value) {
    if (port >= 0x80) {
        int c = page_channel(port);
        if (c >= 0)
            channels_[c].page = value;
        else
            other_pages_[port & 15] = value;
        return;
    }
    if (port < 0x08) {
        Channel& ch = channels_[port >> 1];
        uint16_t& base = (port & 1) ? ch.base_count : ch.base_address;
        uint16_t& current = (port & 1) ? ch.current_count : ch.current_address;
        if (flip_flop_)
            base = static_cast<uint16_t>((base & 0x00FF) | (value << 8));
        else
            base = static_cast<uint16_t>((base & 0xFF00) | value);
        // Each byte written to base is copied into current too, so after only the low byte current
        // already holds the half-written value.
        current = base;
        flip_flop_ = !flip_flop_;
        return;
    }
    switch (port) {
    case 0x0A:
        // Bit 2 of the value masks, and clearing it unmasks, the channel in bits 0 to 1: 0x05
        // masks channel 1 and 0x01 unmasks it.
        if (value & 4)
            mask_ = static_cast<uint8_t>(mask_ | (1u << (value & 3)));
        else
            mask_ = static_cast<uint8_t>(mask_ & ~(1u << (value & 3)));
        break;
    // The low two bits pick the channel, which keeps the whole byte as its mode.
    case 0x0B: channels_[value & 3].mode = value; break;
    case 0x0C: flip_flop_ = false; break;
    case 0x0D:  // master clear
        flip_flop_ = false;
        status_ = 0;
        mask_ = 0x0F;
        break;
    case 0x0E: mask_ = 0; break;
    case 0x0F: mask_ = static_cast<uint8_t>(value & 0x0F); break;
    default: break;  // command and request registers: nothing to model
    }
}

bool DmaController::read_byte(int channel, uint8_t& byte) {
    channel &= 3;
    // A masked channel, or one not programmed for memory-to-device, gives no byte and leaves the
    // channel unchanged.
    if (masked(channel)) return false;
    Channel& ch = channels_[channel];
    if ((ch.mode & mode_transfer_mask) != mode_read_transfer) return false;
    // Page 0x01 with address 0x2345 reads physical 0x12345. The address wraps within its 16 bits
    // and never carries into the page.
    uint32_t phys = (static_cast<uint32_t>(ch.page) << 16) | ch.current_address;
    const uint8_t* p = physical_pointer(phys);
    byte = p ? *p : 0xFF;
    ++transferred_;
    ch.current_address = static_cast<uint16_t>(ch.current_address + ((ch.mode & mode_decrement) ? -1 : 1));
    // The count is tested before it is decremented, so a count of N moves N + 1 bytes. At the
    // terminal count the channel's status bit is set; auto-init reloads both current registers
    // from the base registers, and otherwise the channel masks itself so later reads fail.
    if (ch.current_count-- == 0) {  // passing 0 is the terminal count
        status_ = static_cast<uint8_t>(status_ | (1u << channel));
        if (ch.mode & mode_autoinit) {
            ch.current_address = ch.base_address;
            ch.current_count = ch.base_count;
        } else {
            mask_ = static_cast<uint8_t>(mask_ | (1u << channel));
        }
    }
    return true;
}

void DmaController::reset() {
    for (Channel& ch : channels_) ch = Channel{};
    mask_ = 0x0F;
    status_ = 0;
    flip_flop_ = false;
    for (uint8_t& p : other_pages_) p = 0;
    transferred_ = 0;
}

void DmaController::transfer_state(StateIo& io) {
    io.pod(channels_);
    io.pod(mask_);
    io.pod(status_);
    io.flag(flip_flop_);
    io.pod(other_pages_);
    io.pod(transferred_);
}

DmaController& dma_controller() {
    static DmaController d;
    return d;
}

void reset_dma() {
    // Resets under irq_mutex, so a thread that takes bytes under the same lock never finds the
    // channels half reset.
    IrqOff off;
    dma_controller().reset();
}

}  // namespace ag::host
