// SPDX-License-Identifier: MIT
#include "host/machine/ports.h"

#include <array>

#include "host/machine/cpu.h"
#include "host/machine/dma.h"
#include "host/machine/interrupts.h"
#include "host/machine/state_registry.h"

namespace ag::host {

// Builds the word from two byte reads, the low byte from `port` and the high one from the next
// port, which wraps from 0xFFFF to 0. For example, 0x34 and 0x12 give 0x1234.
uint16_t PortDevice::read16(uint16_t port) {
    return static_cast<uint16_t>(read8(port) | (read8(static_cast<uint16_t>(port + 1)) << 8));
}

// The low byte goes first. A device that takes a register a byte at a time through a byte-pointer
// flip-flop, as the DMA controller does, then sees the usual low-then-high order.
void PortDevice::write16(uint16_t port, uint16_t value) {
    write8(port, static_cast<uint8_t>(value));
    write8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

namespace {

// The two interrupt controllers as the program sees them through ports:
// 0x20 to a command port is an end-of-interrupt; the data ports are the masks.
class InterruptControllers final : public PortDevice {
public:
    uint8_t read8(uint16_t port) override {
        int first = port >= 0xA0 ? 8 : 0;
        if ((port & 1) == 0) return 0;  // no request or in-service register is modelled
        uint8_t mask = 0;
        for (int i = 0; i < 8; ++i)
            if (!irq_enabled(first + i)) mask = static_cast<uint8_t>(mask | (1u << i));
        return mask;
    }
    // On the command port, only 0x20 counts as an end-of-interrupt, and any other command is
    // ignored. On the data port, all eight lines are written, so a clear bit enables its line.
    void write8(uint16_t port, uint8_t value) override {
        int first = port >= 0xA0 ? 8 : 0;
        if ((port & 1) == 0) {
            if (value == 0x20) acknowledge_irq(first);
            return;
        }
        for (int i = 0; i < 8; ++i) {
            if (value & (1u << i))
                disable_irq(first + i);
            else
                enable_irq(first + i);
        }
    }
};

// Maps each of the 65536 ports to the device that claimed it; null means an open bus.
struct Bus {
    std::array<PortDevice*, 65536> owner{};
    InterruptControllers pic;
    bool tracing = false;
    std::vector<PortAccess> trace;

    Bus() { attach_motherboard(); }
    // Clears every claim before the motherboard's devices claim their ports again, so any card
    // attached earlier is dropped.
    void attach_motherboard() {
        owner.fill(nullptr);
        for (uint16_t p : {0x20, 0x21, 0xA0, 0xA1}) owner[p] = &pic;
        for (uint32_t p = 0x00; p < 0x10; ++p) owner[p] = &dma_controller();
        for (uint32_t p = 0x80; p < 0x90; ++p) owner[p] = &dma_controller();
    }
    void record(bool write, uint8_t width, uint16_t port, uint16_t value) {
        if (tracing) trace.push_back(PortAccess{write, width, port, value});
    }
};

Bus& bus() {
    static Bus b;
    return b;
}

}  // namespace

void attach_ports(uint16_t first, uint32_t count, PortDevice* device) {
    IrqOff off;
    // The bound stops a claim that runs past port 0xFFFF, rather than letting it wrap to port 0.
    for (uint32_t i = 0; i < count && first + i < 65536; ++i) bus().owner[first + i] = device;
}

void detach_ports(PortDevice* device) {
    IrqOff off;
    for (PortDevice*& d : bus().owner)
        if (d == device) d = nullptr;
}

PortDevice* port_owner(uint16_t port) {
    IrqOff off;
    return bus().owner[port];
}

uint8_t in8(uint16_t port) {
    IrqOff off;
    Bus& b = bus();
    PortDevice* d = b.owner[port];
    // An unclaimed port reads 0xFF, and the value is traced after it is read.
    uint8_t v = d ? d->read8(port) : 0xFF;
    b.record(false, 8, port, v);
    return v;
}

void out8(uint16_t port, uint8_t value) {
    IrqOff off;
    Bus& b = bus();
    // The write is traced before it is sent on, even when no device claims the port.
    b.record(true, 8, port, value);
    if (PortDevice* d = b.owner[port]) d->write8(port, value);
}

uint16_t in16(uint16_t port) {
    IrqOff off;
    Bus& b = bus();
    uint16_t next = static_cast<uint16_t>(port + 1);
    PortDevice* d = b.owner[port];
    uint16_t v;
    // A single read16 is used only when both ports belong to one device. Otherwise each half comes
    // from its own owner, or is 0xFF when unclaimed.
    if (d && b.owner[next] == d) {
        v = d->read16(port);
    } else {
        uint8_t lo = d ? d->read8(port) : 0xFF;
        uint8_t hi = b.owner[next] ? b.owner[next]->read8(next) : 0xFF;
        v = static_cast<uint16_t>(lo | (hi << 8));
    }
    b.record(false, 16, port, v);
    return v;
}

void out16(uint16_t port, uint16_t value) {
    IrqOff off;
    Bus& b = bus();
    b.record(true, 16, port, value);
    uint16_t next = static_cast<uint16_t>(port + 1);
    PortDevice* d = b.owner[port];
    // As in in16, the two halves are split when the ports have different owners, and a half with
    // no owner is dropped.
    if (d && b.owner[next] == d) {
        d->write16(port, value);
        return;
    }
    if (d) d->write8(port, static_cast<uint8_t>(value));
    if (PortDevice* n = b.owner[next]) n->write8(next, static_cast<uint8_t>(value >> 8));
}

void start_port_trace() {
    IrqOff off;
    // Starting a trace discards the old one, while stopping it keeps the recorded accesses for
    // port_trace.
    bus().trace.clear();
    bus().tracing = true;
}

void stop_port_trace() {
    IrqOff off;
    bus().tracing = false;
}

std::vector<PortAccess> port_trace() {
    IrqOff off;
    return bus().trace;
}

void reset_ports() {
    IrqOff off;
    Bus& b = bus();
    b.tracing = false;
    b.trace.clear();
    // The DMA controller is reset before the motherboard's devices are attached again.
    reset_dma();
    b.attach_motherboard();
}

namespace {

// Which device answers which port is settled at start-up (the cards attach
// there); the trace is a test's. The DMA controller is a motherboard device
// reset with the bus.
const StateRegistration ports_state{StateEntry{
    .order = 140,
    .name = "ports",
    .reset = reset_ports,
    .transfer = [](StateIo& io) { dma_controller().transfer_state(io); },
}};

}  // namespace

}  // namespace ag::host
