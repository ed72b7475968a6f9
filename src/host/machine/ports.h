// SPDX-License-Identifier: MIT
// The I/O port bus of the virtual PC. Devices claim ranges of the 64K port
// space; a read from a port that no device claims gives 0xFF (an open bus),
// a write to it goes nowhere. Every access is made with interrupts held off
// (the IrqOff lock), so an access from the main thread and one from the audio
// thread never interleave inside a device.
//
// The motherboard's devices are always present: the interrupt controllers
// (0x20-0x21, 0xA0-0xA1: end-of-interrupt and masks) and the first DMA
// controller (0x00-0x0F and its page registers 0x80-0x8F).
#pragma once
#include <cstdint>
#include <vector>

namespace ag::host {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t read8(uint16_t port) = 0;
    virtual void write8(uint16_t port, uint8_t value) = 0;
    // A 16-bit access to a port whose next port belongs to the same device.
    // By default the low byte goes to `port` and the high byte to `port + 1`;
    // a device with true 16-bit registers overrides these.
    virtual uint16_t read16(uint16_t port);
    virtual void write16(uint16_t port, uint16_t value);
};

// Claims ports first .. first + count - 1 for the device (replacing whatever
// claimed them). The device must outlive its claim.
void attach_ports(uint16_t first, uint32_t count, PortDevice* device);
// Releases every port the device claims.
void detach_ports(PortDevice* device);
PortDevice* port_owner(uint16_t port);

uint8_t in8(uint16_t port);
void out8(uint16_t port, uint8_t value);
uint16_t in16(uint16_t port);
void out16(uint16_t port, uint16_t value);

// Tests: record every access made through the bus.
struct PortAccess {
    bool write;
    uint8_t width;  // 8 or 16
    uint16_t port;
    uint16_t value;
    bool operator==(const PortAccess&) const = default;
};
void start_port_trace();
void stop_port_trace();
std::vector<PortAccess> port_trace();

// Detaches every device, resets the motherboard's devices and attaches them
// again. A card taken off the bus this way stays powered: each card resets
// itself (reset_sound_blaster, reset_gus_card).
void reset_ports();

}  // namespace ag::host
