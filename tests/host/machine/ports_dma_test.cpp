// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>

#include "host/machine/dma.h"
#include "host/machine/interrupts.h"
#include "host/machine/memory_map.h"
#include "host/machine/ports.h"
#include "host/machine_reset.h"

namespace ag::host {
namespace {

class PortsTest : public ::testing::Test {
protected:
    void SetUp() override { reset_machine(); }
    void TearDown() override { reset_machine(); }
};

// A device with plain byte registers that also counts its 16-bit accesses.
struct RegisterDevice final : PortDevice {
    std::map<uint16_t, uint8_t> regs;
    int wide_reads = 0, wide_writes = 0;
    uint8_t read8(uint16_t port) override { return regs.count(port) ? regs[port] : 0; }
    void write8(uint16_t port, uint8_t value) override { regs[port] = value; }
    uint16_t read16(uint16_t port) override {
        ++wide_reads;
        return PortDevice::read16(port);
    }
    void write16(uint16_t port, uint16_t value) override {
        ++wide_writes;
        PortDevice::write16(port, value);
    }
};

TEST_F(PortsTest, UnclaimedPortsReadAllOnesAndSwallowWrites) {
    out8(0x300, 0x12);
    out16(0x300, 0x3456);
    EXPECT_EQ(in8(0x300), 0xFF);
    EXPECT_EQ(in16(0x300), 0xFFFF);
    EXPECT_EQ(port_owner(0x300), nullptr);
}

TEST_F(PortsTest, DevicesServeTheirRangesInBothWidths) {
    RegisterDevice a, b;
    attach_ports(0x340, 8, &a);
    attach_ports(0x348, 8, &b);
    out16(0x344, 0xBEEF);  // inside a: one 16-bit access, low byte first
    EXPECT_EQ(a.wide_writes, 1);
    EXPECT_EQ(a.regs[0x344], 0xEF);
    EXPECT_EQ(a.regs[0x345], 0xBE);
    EXPECT_EQ(in16(0x344), 0xBEEF);
    EXPECT_EQ(a.wide_reads, 1);

    out16(0x347, 0x1122);  // straddles a and b: split into two byte accesses
    EXPECT_EQ(a.regs[0x347], 0x22);
    EXPECT_EQ(b.regs[0x348], 0x11);
    EXPECT_EQ(in16(0x347), 0x1122);
    EXPECT_EQ(a.wide_writes, 1);

    out8(0x34F, 0x77);  // the last port of the last device
    EXPECT_EQ(in8(0x34F), 0x77);
    out16(0x34F, 0xAA55);  // half on the device, half on the open bus
    EXPECT_EQ(in16(0x34F), 0xFF55);

    detach_ports(&a);
    EXPECT_EQ(in8(0x344), 0xFF);
    EXPECT_EQ(in8(0x348), 0x11) << "the other device keeps its ports";
}

TEST_F(PortsTest, InterruptControllersTakeEndOfInterruptAndMasks) {
    uint64_t before = acknowledge_count();
    out8(0x20, 0x20);
    out8(0xA0, 0x20);
    out8(0x20, 0x0B);  // another command is not an end-of-interrupt
    EXPECT_EQ(acknowledge_count(), before + 2);

    enable_irq(7);
    EXPECT_EQ(in8(0x21) & 0x80, 0);
    out8(0x21, static_cast<uint8_t>(in8(0x21) | 0x80));
    EXPECT_FALSE(irq_enabled(7));
    out8(0xA1, 0xF7);  // unmask line 11 only
    EXPECT_TRUE(irq_enabled(11));
    EXPECT_FALSE(irq_enabled(12));
}

TEST_F(PortsTest, TraceRecordsEveryAccessInOrder) {
    start_port_trace();
    out8(0x222, 1);
    (void)in8(0x22A);
    out16(0x344, 0x0102);
    stop_port_trace();
    out8(0x222, 2);
    std::vector<PortAccess> expected = {
        {true, 8, 0x222, 1}, {false, 8, 0x22A, 0xFF}, {true, 16, 0x344, 0x0102}};
    EXPECT_EQ(port_trace(), expected);
}

// Channel 1 programmed the way a sound card driver does it: masked, mode,
// flip-flop cleared, address low/high, page, count low/high, unmasked.
void program_channel_1(uint32_t phys, uint16_t count, uint8_t mode) {
    out8(0x0A, 5);
    out8(0x0B, mode);
    out8(0x0C, 0xFF);
    out8(0x02, static_cast<uint8_t>(phys));
    out8(0x02, static_cast<uint8_t>(phys >> 8));
    out8(0x83, static_cast<uint8_t>(phys >> 16));
    out8(0x03, static_cast<uint8_t>(count));
    out8(0x03, static_cast<uint8_t>(count >> 8));
    out8(0x0A, 1);
}

uint16_t read_current_address() {
    uint8_t lo = in8(0x02);
    uint8_t hi = in8(0x02);
    return static_cast<uint16_t>(lo | (hi << 8));
}

TEST_F(PortsTest, AutoInitialisedChannelLoopsOverItsRing) {
    uint8_t* ring = physical_pointer(0x2F000);
    for (int i = 0; i < 4096; ++i) ring[i] = static_cast<uint8_t>(i * 7);
    program_channel_1(0x2F000, 0x0FFF, 0x59);
    DmaController& dma = dma_controller();
    EXPECT_FALSE(dma.masked(1));
    EXPECT_EQ(read_current_address(), 0xF000);

    uint8_t b = 0;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(dma.read_byte(1, b));
        EXPECT_EQ(b, static_cast<uint8_t>(i * 7));
    }
    EXPECT_EQ(read_current_address(), 0xF000 + 1000);
    EXPECT_EQ(in8(0x08) & 0x02, 0) << "no terminal count yet";
    for (int i = 1000; i < 4096; ++i) ASSERT_TRUE(dma.read_byte(1, b));
    // Terminal count: back at the base, counting again, status bit set once.
    EXPECT_EQ(read_current_address(), 0xF000);
    EXPECT_EQ(dma.channel(1).current_count, 0x0FFF);
    EXPECT_EQ(in8(0x08) & 0x02, 0x02);
    EXPECT_EQ(in8(0x08) & 0x02, 0);
    ASSERT_TRUE(dma.read_byte(1, b));
    EXPECT_EQ(b, 0);
}

TEST_F(PortsTest, AddressReadsShareTheFlipFlopWithWrites) {
    program_channel_1(0x21234, 0x0FFF, 0x59);
    EXPECT_EQ(in8(0x02), 0x34);
    out8(0x0C, 0);  // a clear in between starts again with the low byte
    EXPECT_EQ(in8(0x02), 0x34);
    EXPECT_EQ(in8(0x02), 0x12);
    EXPECT_EQ(in8(0x83), 0x02);
}

TEST_F(PortsTest, SingleTransferChannelMasksItselfAtTerminalCount) {
    program_channel_1(0x30000, 9, 0x49);  // single mode, read, no auto-initialise
    uint8_t b;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(dma_controller().read_byte(1, b));
    EXPECT_TRUE(dma_controller().masked(1));
    EXPECT_FALSE(dma_controller().read_byte(1, b));
}

TEST_F(PortsTest, MaskedOrWrongDirectionChannelGivesNothing) {
    uint8_t b;
    EXPECT_FALSE(dma_controller().read_byte(1, b)) << "masked at power-on";
    program_channel_1(0x30000, 9, 0x55);  // a device-to-memory transfer
    EXPECT_FALSE(dma_controller().read_byte(1, b));
}

TEST_F(PortsTest, TransferWrapsInsideItsPageAtA64KBoundary) {
    // Why rings must not cross a 64 KB boundary: the address wraps, the page stays.
    physical_pointer(0x3FFFF)[0] = 0x11;
    physical_pointer(0x30000)[0] = 0x22;
    physical_pointer(0x40000)[0] = 0x33;
    program_channel_1(0x3FFFF, 0x0FFF, 0x59);
    uint8_t b;
    ASSERT_TRUE(dma_controller().read_byte(1, b));
    EXPECT_EQ(b, 0x11);
    ASSERT_TRUE(dma_controller().read_byte(1, b));
    EXPECT_EQ(b, 0x22);
}

TEST_F(PortsTest, ConventionalBlocksHavePhysicalAddressesDmaCanReach) {
    set_conventional_next(0x1F800);
    uint8_t* block = alloc_conventional(8192);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(physical_address(block), 0x1F800u);
    EXPECT_EQ(physical_pointer(0x1F800), block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) & 0xFFFF, 0xF800u) << "program and physical 64 KB pages agree";
    uint8_t elsewhere = 0;
    EXPECT_EQ(physical_address(&elsewhere), no_physical_address);
    set_conventional_next(conventional_free_end - 100);
    EXPECT_EQ(alloc_conventional(8192), nullptr);
}

}  // namespace
}  // namespace ag::host
