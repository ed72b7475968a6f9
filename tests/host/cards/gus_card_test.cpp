// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/cards/gus_card.h"
#include "host/machine/audio_out.h"
#include "host/machine/interrupts.h"
#include "host/machine/ports.h"
#include "host/machine/timer.h"
#include "host/machine_reset.h"

namespace ag::host {
namespace {

constexpr uint16_t base = 0x240;
constexpr uint8_t line = 11;

int handler_runs = 0;
bool handler_acknowledges = true;
bool handler_starts_voice = false;

void write8(uint8_t reg, uint8_t value) {
    out8(base + 0x103, reg);
    out8(base + 0x105, value);
}
void write16(uint8_t reg, uint16_t value) {
    out8(base + 0x103, reg);
    out16(base + 0x104, value);
}
uint8_t read8(uint8_t reg) {
    out8(base + 0x103, reg);
    return in8(base + 0x105);
}
uint16_t read16(uint8_t reg) {
    out8(base + 0x103, reg);
    return in16(base + 0x104);
}
void select(int voice) { out8(base + 0x102, static_cast<uint8_t>(voice)); }
void address(uint8_t high_reg, uint32_t a) {
    write16(high_reg, static_cast<uint16_t>(a >> 7));
    write16(static_cast<uint8_t>(high_reg + 1), static_cast<uint16_t>((a << 9) & 0xFFFF));
}

// A timer handler as a driver writes it: acknowledge, optionally start voice 0.
void timer_handler() {
    ++handler_runs;
    if (handler_acknowledges && (in8(base + 0x006) & 0x04)) {
        write8(0x45, 0);
        write8(0x45, 4);
    }
    if (handler_starts_voice) {
        select(0);
        write8(0x00, 0x08);
    }
    out8(0x20, 0x20);
}

class GusCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine();
        handler_runs = 0;
        handler_acknowledges = true;
        handler_starts_voice = false;
        attach_gus(base, line);
        install_irq_handler(line, timer_handler);
        enable_irq(line);
    }
    void TearDown() override { reset_machine(); }

    void run_card(int voices_register = 0xCF) {
        write8(0x4C, 7);
        write8(0x0E, static_cast<uint8_t>(voices_register));
        out8(base + 0x000, 1);
    }
    void dram_fill(uint32_t at, const std::vector<int8_t>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            uint32_t a = at + static_cast<uint32_t>(i);
            write8(0x44, static_cast<uint8_t>(a >> 16));
            write16(0x43, static_cast<uint16_t>(a));
            out8(base + 0x107, static_cast<uint8_t>(bytes[i]));
        }
    }
    // Voice v plays from `start` (looping between loop and end when `mode` has bit 3).
    void program_voice(int v, uint32_t start, uint32_t loop, uint32_t end, uint16_t freq, uint16_t volume,
                       uint8_t pan, uint8_t mode) {
        select(v);
        address(0x0A, start);
        address(0x02, loop);
        address(0x04, end);
        write16(0x01, freq);
        write16(0x09, volume);
        write8(0x0C, pan);
        write8(0x00, mode);
    }
    std::vector<int16_t> native(std::size_t frames) {
        std::vector<int16_t> out(frames * 2);
        IrqOff off;
        gus_card().render_native(out.data(), frames);
        return out;
    }
    uint32_t position(int v) { return gus_card().voice(v).position; }
};

TEST_F(GusCardTest, RegistersReadBackUnderTheirReadNumbers) {
    select(5);
    address(0x0A, 0x12345);
    address(0x02, 0x01000);
    address(0x04, 0xFFFFF);
    write16(0x01, 217);
    write16(0x09, 0x1770);
    write8(0x0C, 12);
    write8(0x06, 0x3F);
    write8(0x07, 0x17);
    write8(0x08, 0xEF);
    write8(0x0E, 0xCF);
    struct Case {
        uint8_t reg;
        bool wide;
        uint16_t expected;
    };
    const Case cases[] = {
        {0x8A, true, 0x12345 >> 7},        {0x8B, true, (0x12345 << 9) & 0xFFFF},
        {0x82, true, 0x01000 >> 7},        {0x83, true, (0x01000 << 9) & 0xFFFF},
        {0x84, true, 0xFFFFF >> 7},        {0x85, true, (0xFFFFF << 9) & 0xFFFF},
        {0x81, true, 217},                 {0x89, true, 0x1770},
        {0x8C, false, 12},                 {0x86, false, 0x3F},
        {0x87, false, 0x17},               {0x88, false, 0xEF},
        {0x8E, false, 0xCF},               {0x80, false, 0x03},  // stopped since power-on
        {0x8D, false, 0x03},               {0x8F, false, 0xE0},  // no voice interrupt pending
    };
    for (const Case& c : cases) {
        uint16_t got = c.wide ? read16(c.reg) : read8(c.reg);
        EXPECT_EQ(got, c.expected) << "register " << std::hex << int(c.reg);
    }
    EXPECT_EQ(gus_card().voice(5).address(), 0x12345u);
    EXPECT_EQ(gus_card().voice(5).end_address(), 0xFFFFFu);
    // Another voice's registers are its own; a voice register is not read
    // under its write number.
    select(6);
    EXPECT_EQ(read16(0x89), 0);
    select(5);
    EXPECT_EQ(read8(0x0C), 0xFF);
    // Two 8-bit writes to the data ports make one 16-bit register write.
    out8(base + 0x103, 0x01);
    out8(base + 0x104, 0x34);
    out8(base + 0x105, 0x12);
    EXPECT_EQ(read16(0x81), 0x1234);
}

TEST_F(GusCardTest, DramIsWrittenAndReadAtTheIoAddressWithoutIncrement) {
    dram_fill(0x0FFFE, {1, 2, 3, 4});  // across a 64 KB boundary
    dram_fill(0xFFFFF, {-7});
    EXPECT_EQ(gus_card().dram(0x0FFFE), 1);
    EXPECT_EQ(gus_card().dram(0x0FFFF), 2);
    EXPECT_EQ(gus_card().dram(0x10000), 3);
    EXPECT_EQ(gus_card().dram(0x10001), 4);
    EXPECT_EQ(gus_card().dram(0xFFFFF), 0xF9);
    // Reading does not move the address; the high register holds bits 16..23.
    write8(0x44, 0x01);
    write16(0x43, 0x0001);
    EXPECT_EQ(in8(base + 0x107), 4);
    EXPECT_EQ(in8(base + 0x107), 4);
    out8(base + 0x107, 9);
    EXPECT_EQ(gus_card().dram(0x10001), 9);
    EXPECT_EQ(gus_card().dram(0x10002), 0);
    EXPECT_EQ(gus_card().status().dram_address, 0x10001u);
}

TEST_F(GusCardTest, OutputRateFollowsTheActiveVoices) {
    struct Case {
        uint8_t reg;
        uint8_t voices;
        uint32_t rate;
    };
    const Case cases[] = {{0xC0, 14, 44100}, {0xCD, 14, 44100}, {0xCE, 15, 41159},
                          {0xCF, 16, 38587}, {0xDF, 32, 19293}};
    for (const Case& c : cases) {
        write8(0x0E, c.reg);
        EXPECT_EQ(gus_card().status().active_voices, c.voices);
        EXPECT_EQ(gus_card().output_rate(), c.rate) << c.reg;
    }
}

TEST_F(GusCardTest, FrequencyMovesThePositionAndSamplesAreInterpolated) {
    run_card();
    dram_fill(0x100, {0, 64, 0, -64, 0});
    // 512 / 1024: half a sample per output sample.
    program_voice(0, 0x100, 0x100, 0x104, 512, 0xFFF0, 0, 0x00);
    auto out = native(4);
    // Full volume, hard left: 0, 32, 64, 32 (in 1/128 of full scale).
    const int expected[] = {0, 32, 64, 32};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[2 * i], expected[i] * 256 * 32767 / 32768) << i;
        EXPECT_EQ(out[2 * i + 1], 0);
    }
    EXPECT_EQ(position(0), (0x100u << 10) + 4 * 512);
    // 217 / 1024 per sample for 1000 samples; inactive voices do not move.
    program_voice(1, 0x2000, 0x2000, 0x80000, 217, 0, 7, 0x00);
    program_voice(20, 0x2000, 0x2000, 0x80000, 217, 0, 7, 0x00);
    native(1000);
    EXPECT_EQ(position(1), (0x2000u << 10) + 217 * 1000);
    EXPECT_EQ(position(20), 0x2000u << 10);
}

TEST_F(GusCardTest, VoiceModesAtTheEndAddress) {
    run_card();
    struct Case {
        const char* name;
        uint8_t mode;
        uint32_t after_frames;
        uint32_t expected_position;  // 1/1024 units
        bool stopped;
    };
    // Start 0x1000, loop 0x1004, end 0x1008, 3/4 sample per output sample:
    // the end is passed on the 11th sample (8.25).
    const Case cases[] = {
        {"once", 0x00, 11, 0x1008u << 10, true},
        {"loop", 0x08, 11, (0x1004u << 10) + 256, false},
        {"bidirectional", 0x18, 11, (0x1008u << 10) - 256, false},
    };
    for (const Case& c : cases) {
        program_voice(0, 0x1000, 0x1004, 0x1008, 768, 0, 7, c.mode);
        native(c.after_frames);
        EXPECT_EQ(position(0), c.expected_position) << c.name;
        select(0);
        EXPECT_EQ((read8(0x80) & 1) != 0, c.stopped) << c.name;
    }
    // Bidirectional: once turned it runs backwards (bit 6) down to the loop start.
    EXPECT_TRUE(gus_card().voice(0).control & 0x40);
    // A stopped voice stays where it is; writing 3 stops a running one.
    program_voice(0, 0x1000, 0x1004, 0x1008, 768, 0, 7, 0x08);
    native(2);
    select(0);
    write8(0x00, 0x03);
    uint32_t held = position(0);
    native(50);
    EXPECT_EQ(position(0), held);
    EXPECT_EQ(read8(0x80) & 0x03, 0x03);
}

TEST_F(GusCardTest, VolumeIsLogarithmicAndPanKeepsThePower) {
    run_card();
    dram_fill(0x40, {64, 64, 64});
    auto level = [&](uint16_t volume, uint8_t pan, int side) {
        program_voice(0, 0x40, 0x40, 0x42, 0, volume, pan, 0x03);  // held on one byte
        return native(1)[static_cast<std::size_t>(side)];
    };
    // Every 256 steps (0x1000 in the register) halve the amplitude.
    int full = level(0xFFF0, 0, 0);
    EXPECT_EQ(full, 16383);  // 64/128 of full scale, gain 1, cos 0
    EXPECT_NEAR(level(0xEFF0, 0, 0), full / 2, 1);
    EXPECT_NEAR(level(0xDFF0, 0, 0), full / 4, 1);
    EXPECT_NEAR(level(0xEF40, 0, 0), full * std::exp2((0xEF4 - 0xFFF) / 256.0), 2);
    EXPECT_LE(std::abs(level(0x1770, 0, 0)), 1);  // the fade level is all but silent
    EXPECT_EQ(level(0x0000, 0, 0), 0);
    // Pan: 0 is left only, 15 right only, between them the power is constant.
    EXPECT_EQ(level(0xFFF0, 0, 1), 0);
    EXPECT_EQ(level(0xFFF0, 15, 0), 0);
    EXPECT_EQ(level(0xFFF0, 15, 1), full);
    for (uint8_t pan = 0; pan < 16; ++pan) {
        double l = level(0xFFF0, pan, 0), r = level(0xFFF0, pan, 1);
        EXPECT_NEAR(std::sqrt(l * l + r * r), full, 2.0) << int(pan);
        if (pan > 0) {
            EXPECT_LT(l, level(0xFFF0, static_cast<uint8_t>(pan - 1), 0));
        }
    }
}

TEST_F(GusCardTest, VolumeRampsRunToTheirEndAndStop) {
    run_card();
    struct Case {
        const char* name;
        uint16_t from;
        uint8_t start, end, rate, direction;
        int steps_expected;   // ramp steps until it stops
        int samples_per_step;
    };
    const Case cases[] = {
        // 0x177 up to 0xEF0 by 63: 55 steps, the last one clipped to the end.
        {"up fastest", 0x1770, 0x17, 0xEF, 0x3F, 0x00, 55, 1},
        {"down fastest", 0xEF40, 0x17, 0xEF, 0x3F, 0x40, 55, 1},
        {"up every 8", 0x1000, 0x10, 0x20, 0x50, 0x00, 16, 8},
        {"up every 64", 0x1000, 0x10, 0x11, 0x88, 0x00, 2, 64},
        {"up every 512", 0x1000, 0x10, 0x11, 0xC8, 0x00, 2, 512},
    };
    for (const Case& c : cases) {
        select(3);
        write16(0x09, c.from);
        write8(0x07, c.start);
        write8(0x08, c.end);
        write8(0x06, c.rate);
        write8(0x0D, c.direction);
        int total = c.steps_expected * c.samples_per_step;
        native(static_cast<std::size_t>(total - 1));
        EXPECT_EQ(read8(0x8D) & 1, 0) << c.name << ": still running one sample before the end";
        native(1);
        EXPECT_EQ(read8(0x8D) & 1, 1) << c.name;
        uint16_t target = static_cast<uint16_t>((c.direction ? c.start : c.end) << 8);
        EXPECT_EQ(read16(0x89), target) << c.name;
        native(600);
        EXPECT_EQ(read16(0x89), target) << c.name << ": stays at the end";
    }
    // Writing 3 stops a ramp where it is.
    select(3);
    write16(0x09, 0x1000);
    write8(0x07, 0x10);
    write8(0x08, 0xF0);
    write8(0x06, 0x3F);
    write8(0x0D, 0x00);
    native(10);
    write8(0x0D, 0x03);
    uint16_t held = read16(0x89);
    EXPECT_EQ(held, 0x1000 + 10 * 63 * 16);
    native(10);
    EXPECT_EQ(read16(0x89), held);
}

TEST_F(GusCardTest, TimerOneInterruptsEveryCountTo256In80MicrosecondSteps) {
    run_card();  // 16 voices: 38587 samples per second
    gus_card().start_log();
    write8(0x46, 130);
    write8(0x45, 4);
    out8(base + 0x008, 4);
    out8(base + 0x009, 1);
    native(38587);  // one second
    std::vector<uint64_t> at;
    for (const GusLogEntry& e : gus_card().log())
        if (e.kind == GusAccess::timer_irq) at.push_back(e.frame);
    // (256 - 130) x 80 us = 10.08 ms: 99 interrupts in a second, the n-th at
    // the sample where n x 10.08 ms falls.
    ASSERT_EQ(at.size(), 99u);
    EXPECT_EQ(handler_runs, 99);
    for (std::size_t n = 1; n <= at.size(); ++n)
        EXPECT_EQ(at[n - 1], (n * 126 * 80 * 38587 - 1) / 1000000) << n;
    EXPECT_EQ(gus_card().status().timer_interrupts, 99u);
}

TEST_F(GusCardTest, TimerInterruptNeedsEnableAndAcknowledge) {
    run_card();
    write8(0x46, 250);  // 480 us: 18.5 samples
    out8(base + 0x008, 4);
    out8(base + 0x009, 1);
    native(200);
    EXPECT_EQ(handler_runs, 0);  // interrupt not enabled in 0x45
    EXPECT_EQ(in8(base + 0x006) & 0x04, 0);
    write8(0x45, 4);
    handler_acknowledges = false;
    native(200);
    EXPECT_EQ(handler_runs, 1);  // unacknowledged: the status bit stays, no second edge
    EXPECT_EQ(in8(base + 0x006) & 0x04, 4);
    EXPECT_EQ(in8(base + 0x008), 0xC0);
    write8(0x45, 0);
    EXPECT_EQ(in8(base + 0x006) & 0x04, 0);
    write8(0x45, 4);
    handler_acknowledges = true;
    native(200);
    // Expiries 22..32 of 18.52 samples each fall into samples 400..599.
    EXPECT_EQ(handler_runs, 1 + 11);
    // Reset stops the timer and clears its enable.
    write8(0x4C, 0);
    write8(0x4C, 7);
    native(200);
    EXPECT_EQ(handler_runs, 12);
    EXPECT_FALSE(gus_card().status().timer1_running);
    EXPECT_EQ(gus_card().status().timer_control, 0);
}

TEST_F(GusCardTest, InterruptTakesEffectAtTheSampleItFallsOn) {
    run_card();
    dram_fill(0x501, {100, 100, 100, 100});
    // Voice 0 waits, stopped, on a 0 byte; the handler starts it.
    program_voice(0, 0x500, 0x500, 0x5000, 1024, 0xFFF0, 0, 0x03);
    handler_starts_voice = true;
    write8(0x46, 200);  // 56 x 80 us = 4.48 ms: the interrupt on sample 172
    write8(0x45, 4);
    out8(base + 0x008, 4);
    out8(base + 0x009, 1);
    auto out = native(200);
    const std::size_t irq_sample = (56 * 80 * 38587 - 1) / 1000000;
    ASSERT_EQ(irq_sample, 172u);
    EXPECT_EQ(handler_runs, 1);
    EXPECT_EQ(position(0), (0x500u << 10) + (200 - irq_sample) * 1024);
    // Sample 172 still gives the byte at the start; the next is the sound.
    EXPECT_EQ(out[2 * irq_sample], 0);
    EXPECT_EQ(out[2 * (irq_sample + 1)], 100 * 256 * 32767 / 32768);
}

TEST_F(GusCardTest, ResetAndMuteSilenceTheOutput) {
    run_card();
    dram_fill(0x40, {64, 64});
    program_voice(0, 0x40, 0x40, 0x41, 0, 0xFFF0, 0, 0x03);
    EXPECT_NE(native(1)[0], 0);
    out8(base + 0x000, 3);  // output disabled in the mix control
    EXPECT_EQ(native(1)[0], 0);
    out8(base + 0x000, 1);
    write8(0x4C, 1);  // running without the output enabled
    EXPECT_EQ(native(1)[0], 0);
    write8(0x4C, 7);
    EXPECT_NE(native(1)[0], 0);
    write8(0x4C, 0);  // reset: every voice silent and stopped
    write8(0x4C, 7);
    EXPECT_EQ(native(1)[0], 0);
    select(0);
    EXPECT_EQ(read8(0x80), 0x03);
    EXPECT_EQ(read8(0x8D), 0x03);
    EXPECT_EQ(gus_card().status().active_voices, 14);
    EXPECT_EQ(gus_card().dram(0x40), 64);  // DRAM survives the reset
}

TEST_F(GusCardTest, AudioOutputAdvancesTheCardInVirtualTime) {
    run_card();
    dram_fill(0x40, {32, 32});
    program_voice(0, 0x40, 0x40, 0x41, 0, 0xFFF0, 15, 0x03);
    std::string why;
    ASSERT_TRUE(start_virtual_audio("", why)) << why;
    set_timer_divisor(39772);  // 30 Hz
    for (int i = 0; i < 30; ++i) advance_audio_one_tick();
    uint64_t device_frames = audio_frames_rendered();
    EXPECT_NEAR(static_cast<double>(device_frames), 44100.0, 2.0);
    // The card made its own samples at 38587 per second over the same time.
    EXPECT_NEAR(static_cast<double>(gus_card().status().frames), device_frames * 38587.0 / 44100.0, 1.0);
    // Resampled output holds the card's level.
    std::vector<int16_t> out(64 * 2, 0);
    {
        IrqOff off;
        gus_card().mix_into(out.data(), 64, 44100);
    }
    for (int f = 0; f < 64; ++f) {
        EXPECT_EQ(out[2 * f], 0);
        EXPECT_EQ(out[2 * f + 1], 32 * 256 * 32767 / 32768);
    }
}

}  // namespace
}  // namespace ag::host
