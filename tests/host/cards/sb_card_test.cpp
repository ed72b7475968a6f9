// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host/cards/sb_card.h"
#include "host/machine/audio_out.h"
#include "host/machine/dma.h"
#include "host/machine/interrupts.h"
#include "host/machine/memory_map.h"
#include "host/machine/ports.h"
#include "host/machine/timer.h"
#include "host/machine_reset.h"

namespace ag::host {
namespace {

constexpr uint16_t base = 0x220;
constexpr uint8_t line = 5;
constexpr uint32_t ring_phys = 0x2F000;

// Flags that steer card_handler; SetUp puts them back to their defaults before each test.
int handler_runs = 0;
bool handler_acknowledges = true;
bool handler_restarts = false;

// A card interrupt handler as a single-cycle driver writes it.
void card_handler() {
    ++handler_runs;
    // Reading the read-status port is what acknowledges the card's interrupt; skipping it leaves
    // the interrupt pending, so no further edge is raised.
    if (handler_acknowledges) (void)in8(base + 0xE);
    if (handler_restarts) {
        // Command 0x14 with length 0x0FFF (length minus one, low byte first) starts another
        // single-cycle block of 4096 bytes.
        out8(base + 0xC, 0x14);
        out8(base + 0xC, 0xFF);
        out8(base + 0xC, 0x0F);
    }
    // Non-specific end of interrupt to the master interrupt controller, needed before the line can
    // fire again.
    out8(0x20, 0x20);
}

class SbCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine();
        handler_runs = 0;
        handler_acknowledges = true;
        handler_restarts = false;
        // Host pointer to the ring's physical memory, so tests can fill the bytes the DMA channel
        // will read.
        ring = physical_pointer(ring_phys);
    }
    void TearDown() override { reset_machine(); }

    void attach(SbModel model) { attach_sound_blaster(model, base, line); }
    void dsp(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) out8(base + 0xC, b);
    }
    bool reset_dsp() {
        // Pulsing the reset port 1 then 0 resets the DSP; afterwards bit 7 of the read-status port
        // must show a byte waiting, and that byte must be 0xAA.
        out8(base + 0x6, 1);
        out8(base + 0x6, 0);
        if (!(in8(base + 0xE) & 0x80)) return false;
        return in8(base + 0xA) == 0xAA;
    }
    void program_ring() {
        // 8237 sequence: mask channel 1, set mode 0x59 (single transfer, increment, auto-init,
        // memory read), clear the byte flip-flop, load address 0xF000 low byte first, page 0x02,
        // and count 0x0FFF, then unmask.
        out8(0x0A, 5);
        out8(0x0B, 0x59);
        out8(0x0C, 0);
        out8(0x02, 0x00);
        out8(0x02, 0xF0);
        // Page 0x02 with offset 0xF000 gives physical 0x2F000, which is ring_phys.
        out8(0x83, 0x02);
        // Count 0x0FFF is one less than the 4096 bytes of the ring.
        out8(0x03, 0xFF);
        out8(0x03, 0x0F);
        out8(0x0A, 1);
    }
    std::vector<int16_t> render(std::size_t frames, uint32_t rate = 44100) {
        std::vector<int16_t> out(frames * 2);
        IrqOff off;
        sound_blaster().render(out.data(), frames, rate);
        return out;
    }
    uint8_t* ring = nullptr;
};

TEST_F(SbCardTest, ResetAnswersAaAndEmptiesTheReadBuffer) {
    attach(SbModel::sound_blaster);
    EXPECT_EQ(in8(base + 0xE) & 0x80, 0) << "nothing waits before a reset";
    EXPECT_TRUE(reset_dsp());
    EXPECT_EQ(in8(base + 0xE) & 0x80, 0);
    dsp({0xE1});
    // Command 0xE1 queues two answer bytes, read in this order.
    EXPECT_EQ(in8(base + 0xA), 2);
    EXPECT_EQ(in8(base + 0xA), 1);
}

TEST_F(SbCardTest, NoCardAtThePortMeansNoAnswer) {
    attach(SbModel::sound_blaster);
    // The card sits at 0x220; a reset at 0x240 meets the open bus.
    out8(0x246, 1);
    out8(0x246, 0);
    EXPECT_EQ(in8(0x24E), 0xFF);
    EXPECT_NE(in8(0x24A), 0xAA);
}

TEST_F(SbCardTest, CommandPortIsBusyRightAfterEachWrite) {
    attach(SbModel::sound_blaster);
    EXPECT_EQ(in8(base + 0xC) & 0x80, 0);
    dsp({0xD1});
    // The busy bit shows on the first read after a write and is clear on the next, unless
    // set_stays_busy holds it.
    EXPECT_EQ(in8(base + 0xC) & 0x80, 0x80);
    EXPECT_EQ(in8(base + 0xC) & 0x80, 0);
    sound_blaster().set_stays_busy(true);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(in8(base + 0xC) & 0x80, 0x80);
}

TEST_F(SbCardTest, PlaysAtTheTimeConstantsByteRate) {
    attach(SbModel::sound_blaster);
    ASSERT_TRUE(reset_dsp());
    program_ring();
    // Time constant 211 gives 1000000 / (256 - 211) bytes per second; 0x48 sets a 4096-byte block
    // and 0x1C plays it auto-init.
    dsp({0xD1, 0x40, 211, 0x48, 0xFF, 0x0F, 0x1C});  // 1000000 / 45 = 22222.2 bytes/s, auto-init
    render(44100);
    // One second at 44100 frames: floor(1000000 / 45) bytes.
    EXPECT_EQ(sound_blaster().status().bytes_played, 22222u);
    dsp({0x40, 156});  // the time constant is taken at once: 10000 bytes/s
    render(44100);
    EXPECT_EQ(sound_blaster().status().bytes_played, 22222u + 10000u);
}

TEST_F(SbCardTest, OutputFollowsTheRingThroughTheSpeaker) {
    attach(SbModel::sound_blaster);
    ASSERT_TRUE(reset_dsp());
    std::memset(ring, 0xFF, 4096);
    program_ring();
    dsp({0x40, 156, 0x14, 0xFF, 0x0F});
    std::vector<int16_t> quiet = render(100);
    for (int16_t s : quiet) EXPECT_EQ(s, 0) << "speaker still off";
    dsp({0xD1});
    std::vector<int16_t> loud = render(100);
    // Index 198 and 199 are the last frame's left and right: unsigned byte 0xFF is 127 above the
    // midpoint, scaled by 256.
    EXPECT_EQ(loud[198], 127 * 256);
    EXPECT_EQ(loud[199], 127 * 256);
    std::memset(ring, 0x00, 4096);
    std::vector<int16_t> low = render(100);
    // The card reads the ring as it plays, so the refilled zero bytes give the lowest level, -128
    // * 256.
    EXPECT_EQ(low[198], -128 * 256);
}

TEST_F(SbCardTest, SingleCycleBlockEndsWithOneInterrupt) {
    install_irq_handler(line, card_handler);
    enable_irq(line);
    attach(SbModel::sound_blaster);
    ASSERT_TRUE(reset_dsp());
    program_ring();
    dsp({0xD1, 0x40, 211, 0x14, 0xFF, 0x0F});
    render(8000);  // 4036 bytes: not yet at the end of the block
    EXPECT_EQ(handler_runs, 0);
    // The extra 200 frames carry the byte count past 4096, which ends the block and raises the one
    // interrupt.
    render(200);
    EXPECT_EQ(handler_runs, 1);
    SbStatus s = sound_blaster().status();
    EXPECT_EQ(s.bytes_played, 4096u) << "the card stops after its block";
    EXPECT_EQ(s.transfer, SbTransfer::idle);
    EXPECT_FALSE(s.irq_pending);
}

TEST_F(SbCardTest, HandlerThatRestartsTheBlockKeepsTheCardPlaying) {
    handler_restarts = true;
    install_irq_handler(line, card_handler);
    enable_irq(line);
    attach(SbModel::sound_blaster);
    ASSERT_TRUE(reset_dsp());
    program_ring();
    dsp({0xD1, 0x40, 211, 0x14, 0xFF, 0x0F});
    render(44100 * 2);
    // Two seconds at 22222.2 bytes per second; each finished block runs the handler, which starts
    // the next, so 44444 / 4096 = 10 interrupts.
    EXPECT_EQ(sound_blaster().status().bytes_played, 44444u);
    EXPECT_EQ(handler_runs, 44444 / 4096);
    // The DMA position has gone round the ring as often.
    EXPECT_EQ(dma_controller().channel(1).current_address, 0xF000 + 44444 % 4096);
}

TEST_F(SbCardTest, UnacknowledgedInterruptRaisesNoSecondEdge) {
    handler_acknowledges = false;
    install_irq_handler(line, card_handler);
    enable_irq(line);
    attach(SbModel::sound_blaster_pro);
    ASSERT_TRUE(reset_dsp());
    program_ring();
    // 0x90 starts high-speed auto-init on the Pro model, using the block length from the DMA
    // count.
    dsp({0xD1, 0x40, 211, 0x14, 0xFF, 0x0F, 0x90});
    render(44100);
    SbStatus s = sound_blaster().status();
    EXPECT_EQ(s.bytes_played, 22222u) << "high-speed auto-init goes on over the ring";
    // Blocks keep ending, 22222 / 4096 = 5 of them, but only the first reaches the handler because
    // the card is never acknowledged.
    EXPECT_EQ(s.blocks_ended, 22222u / 4096);
    EXPECT_EQ(handler_runs, 1);
    EXPECT_TRUE(s.irq_pending);
}

TEST_F(SbCardTest, HighSpeedModeIgnoresCommandsUntilReset) {
    attach(SbModel::sound_blaster_pro);
    ASSERT_TRUE(reset_dsp());
    program_ring();
    // After 0x90, the time constant 156 and speaker-off 0xD3 must have no effect, as the status
    // below checks.
    dsp({0xD1, 0x40, 211, 0x14, 0xFF, 0x0F, 0x90, 0x40, 156, 0xD3});
    SbStatus s = sound_blaster().status();
    EXPECT_TRUE(s.high_speed);
    EXPECT_EQ(s.time_constant, 211);
    EXPECT_TRUE(s.speaker);
    EXPECT_EQ(s.block_length, 4096u);
    // The log counts every byte written to the command port, ignored ones included: ten here.
    EXPECT_EQ(sound_blaster().log_size(), 10u) << "all bytes still reach the port";
    ASSERT_TRUE(reset_dsp());
    s = sound_blaster().status();
    EXPECT_FALSE(s.high_speed);
    EXPECT_EQ(s.transfer, SbTransfer::idle);
    EXPECT_FALSE(s.speaker);
}

TEST_F(SbCardTest, ProMixerSelectsStereoAndFilter) {
    attach(SbModel::sound_blaster_pro);
    // Mixer index 0x0E through the address port, then data 0x22: bit 1 selects stereo and bit 5
    // bypasses the filter.
    out8(base + 0x4, 0x0E);
    out8(base + 0x5, 0x22);
    SbStatus s = sound_blaster().status();
    EXPECT_TRUE(s.stereo);
    EXPECT_TRUE(s.filter_bypassed);
    EXPECT_EQ(in8(base + 0x5), 0x22);
    out8(base + 0x5, 0x20);
    EXPECT_FALSE(sound_blaster().status().stereo);

    // Stereo: bytes are left/right pairs, frames at half the byte rate.
    out8(base + 0x5, 0x22);
    ASSERT_TRUE(reset_dsp());
    for (int i = 0; i < 4096; i += 2) {
        // Each pair is left 0xC0 (64 above the midpoint) and right 0x40 (64 below), checked at
        // out[1000] and out[1001].
        ring[i] = 0xC0;
        ring[i + 1] = 0x40;
    }
    program_ring();
    dsp({0xD1, 0x40, 211, 0x14, 0xFF, 0x0F, 0x90});
    std::vector<int16_t> out = render(44100);
    EXPECT_EQ(sound_blaster().status().bytes_played, 22222u);
    EXPECT_EQ(out[1000], 64 * 256);
    EXPECT_EQ(out[1001], -64 * 256);

    // The plain card has no mixer.
    attach(SbModel::sound_blaster);
    out8(base + 0x4, 0x0E);
    out8(base + 0x5, 0x22);
    // Attaching the plain model replaces the Pro, and its mixer port reads as open bus.
    EXPECT_EQ(in8(base + 0x5), 0xFF);
    EXPECT_FALSE(sound_blaster().status().stereo);
}

TEST_F(SbCardTest, VirtualAudioPlaysExactlyOneTickPerTick) {
    attach(SbModel::sound_blaster);
    ASSERT_TRUE(reset_dsp());
    program_ring();
    dsp({0xD1, 0x40, 211, 0x48, 0xFF, 0x0F, 0x1C});
    // 1193182 / 39772 is about 30 timer ticks per second.
    set_timer_divisor(39772);
    std::string why;
    std::string path = ::testing::TempDir() + "sb_card_tick.wav";
    ASSERT_TRUE(start_virtual_audio(path, why)) << why;
    for (int t = 1; t <= 300; ++t) {
        advance_audio_one_tick();
        // Frames are derived from the total tick count rather than summed per tick, so rounding
        // never accumulates: after t ticks exactly floor(t * 44100 * 39772 / 1193182).
        ASSERT_EQ(audio_frames_rendered(), uint64_t(t) * 44100 * 39772 / 1193182) << t;
    }
    // 300 ticks: the card's byte rate over 300 timer periods, short by less
    // than the rounding of the output frames (under two bytes, no drift).
    double exact = 300 * 39772 / 1193182.0 * 1000000 / 45;
    double played = static_cast<double>(sound_blaster().status().bytes_played);
    EXPECT_LE(played, exact);
    EXPECT_GT(played, exact - 2.0);
    ASSERT_TRUE(close_audio_output());
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    // The WAV file holds a 44-byte header plus 4 bytes per frame, two 16-bit channels.
    EXPECT_EQ(size, static_cast<long>(44 + audio_frames_rendered() * 4));
    std::remove(path.c_str());
}

}  // namespace
}  // namespace ag::host
