// SPDX-License-Identifier: MIT
// The Gravis Ultrasound back end, checked on what the virtual card saw: its
// register log and its DRAM.
#include <gtest/gtest.h>

#include <vector>

#include "host/cards/gus_card.h"
#include "host/dos/dos.h"
#include "host/machine/interrupts.h"
#include "host/machine/ports.h"
#include "music/backend.h"
#include "music/gus_backend.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "music/state.h"
#include "s3m_writer.h"

namespace ag::music {
namespace {

using host::GusAccess;
using host::GusLogEntry;
using host::gus_card;

constexpr uint16_t base = 0x240;
constexpr uint8_t line = 11;

// A register access as the tests compare them.
struct Access {
    char kind;  // 'w' register write, 'r' register read
    uint8_t voice;
    uint8_t reg;
    uint16_t value;
    bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Access& a) {
    return os << a.kind << " v" << int(a.voice) << " r" << std::hex << int(a.reg) << "=" << a.value << std::dec;
}

class GusBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::reset_host();
        reset_music();
        reset_gus_backend();
        install_ultrasound_backend();
    install_ultrasound_backend();
        host::attach_gus(base, line);
        ASSERT_TRUE(player_init(device_ultrasound, 6, line, base));
        gus_card().start_log();
    }
    void TearDown() override { host::reset_host(); }

    // Register accesses since the log was (re)started, optionally one voice only.
    std::vector<Access> accesses(int voice = -1) const {
        std::vector<Access> out;
        for (const GusLogEntry& e : gus_card().log()) {
            if (e.kind != GusAccess::reg_write && e.kind != GusAccess::reg_read) continue;
            if (voice >= 0 && e.voice != voice) continue;
            out.push_back({e.kind == GusAccess::reg_write ? 'w' : 'r', e.voice, e.reg, e.value});
        }
        return out;
    }
    std::vector<uint16_t> writes_of(uint8_t reg) const {
        std::vector<uint16_t> out;
        for (const GusLogEntry& e : gus_card().log())
            if (e.kind == GusAccess::reg_write && e.reg == reg) out.push_back(e.value);
        return out;
    }
    std::vector<std::pair<uint16_t, uint16_t>> port_writes() const {
        std::vector<std::pair<uint16_t, uint16_t>> out;
        for (const GusLogEntry& e : gus_card().log())
            if (e.kind == GusAccess::port_write && e.port < 0x100) out.push_back({e.port, e.value});
        return out;
    }
    void native(std::size_t frames) {
        std::vector<int16_t> out(frames * 2);
        host::IrqOff off;
        gus_card().render_native(out.data(), frames);
    }
};

TEST_F(GusBackendTest, TimerCountForTheTickRate) {
    struct Case {
        uint32_t rate;
        uint8_t count;
        int interrupts_per_second;  // at 16 voices, (256 - count) x 80 us apart
    };
    const Case cases[] = {{50, 130, 99}, {60, 151, 119}};
    host::install_irq_handler(line, [] {
        if (host::in8(base + 0x006) & 0x04) {
            gus_write8(gf1::timer_control, 0);
            gus_write8(gf1::timer_control, 4);
        }
    });
    for (const Case& c : cases) {
        gus_reset();
        gus_card().start_log();
        gus_set_timer(c.rate);
        EXPECT_EQ(writes_of(gf1::timer1_count), std::vector<uint16_t>{c.count}) << c.rate;
        EXPECT_EQ(writes_of(gf1::timer_control), std::vector<uint16_t>{4}) << c.rate;
        const std::vector<std::pair<uint16_t, uint16_t>> ports = {{0x000, 9}, {0x008, 4}, {0x009, 1}};
        EXPECT_EQ(port_writes(), ports) << c.rate;
        EXPECT_TRUE(host::irq_enabled(line));
        native(38587);
        uint64_t irqs = 0;
        for (const GusLogEntry& e : gus_card().log()) irqs += e.kind == GusAccess::timer_irq;
        EXPECT_EQ(irqs, static_cast<uint64_t>(c.interrupts_per_second)) << c.rate;
    }
}

TEST_F(GusBackendTest, FrequencyFromThePeriod) {
    gus_set_frequency(3, 1712);
    gus_set_frequency(4, 508);
    EXPECT_EQ(gus_card().voice(3).frequency, 217);
    EXPECT_EQ(gus_card().voice(4).frequency, 732);
    // Period 0 selects the voice and leaves the register as it was.
    gus_card().start_log();
    gus_set_frequency(3, 0);
    EXPECT_TRUE(writes_of(gf1::frequency).empty());
    EXPECT_EQ(gus_card().voice(3).frequency, 217);
    // Periods too small for 16 bits are held at the top value.
    gus_set_frequency(3, 5);
    EXPECT_EQ(gus_card().voice(3).frequency, 0xFFFF);
}

TEST_F(GusBackendTest, RampGoesUpDownOrNowhere) {
    struct Case {
        const char* name;
        uint16_t current, target;
        bool ramps;
        uint8_t start, end, direction;
    };
    const Case cases[] = {
        {"up", 0x1770, 0xEF40, true, 0x17, 0xEF, 0x00},
        {"down", 0xEF40, 0x1770, true, 0x17, 0xEF, 0x40},
        {"same high byte", 0xEF00, 0xEF40, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        gus_select_voice(5);
        gus_write8(gf1::ramp_control, 3);
        gus_write16(gf1::current_volume, c.current);
        gus_card().start_log();
        gus_ramp_volume(5, c.target);
        std::vector<Access> expected = {
            {'w', 5, 0x0D, 3}, {'w', 5, 0x0D, 3}, {'r', 5, 0x89, c.current},
        };
        if (c.ramps) {
            std::vector<Access> ramp = {{'w', 5, 0x07, c.start}, {'w', 5, 0x08, c.end}, {'w', 5, 0x06, 0x3F},
                                        {'w', 5, 0x0D, c.direction}, {'w', 5, 0x0D, c.direction}};
            expected.insert(expected.end(), ramp.begin(), ramp.end());
        }
        EXPECT_EQ(accesses(), expected) << c.name;
        // Each double write has the long delay (nine DRAM reads) between its halves.
        int reads_between = 0;
        bool inside = false;
        for (const GusLogEntry& e : gus_card().log()) {
            if (e.kind == GusAccess::reg_write && e.reg == 0x0D) {
                if (inside) break;
                inside = true;
            } else if (inside && e.kind == GusAccess::port_read && e.port == 0x107) {
                ++reads_between;
            }
        }
        EXPECT_EQ(reads_between, 9) << c.name;
        // The card runs the ramp to its end.
        native(100);
        uint16_t expected_level = c.ramps ? static_cast<uint16_t>((c.direction ? c.start : c.end) << 8) : c.current;
        EXPECT_EQ(gus_card().voice(5).volume, expected_level) << c.name;
    }
}

// An instrument in DRAM at 0x1000 (once) and one at 0x3000 looping 0x3010..0x3080.
class GusVoiceTest : public GusBackendTest {
protected:
    void SetUp() override {
        GusBackendTest::SetUp();
        gus_instruments[0] = {0x1000, 0x1000, 0x1400, 0x00};
        gus_instruments[1] = {0x3000, 0x3010, 0x3080, 0x08};
        channel_count = 4;
        for (int c = 0; c < 4; ++c) channels[c].enabled = c != 3;
    }
};

TEST_F(GusVoiceTest, NoteOnASoundingChannel) {
    // Voice 2 is playing instrument 0 at volume 10.
    channels[2].instrument = 0;
    channels[2].position = 0;
    gus_set_frequency(2, 1712);
    gus_start_voice(2, 0);
    gus_select_voice(2);
    gus_write16(gf1::current_volume, gus_volume_table[10]);
    native(50);
    // A new note with instrument 1 at volume 64, from sample offset 0x20.
    Channel& ch = channels[2];
    ch.instrument = 1;
    ch.position = 0x20;
    ch.period = 856;
    ch.volume = 64;
    ch.gus_pending = pending_trigger | pending_volume;
    gus_card().start_log();
    gus_row_update();
    std::vector<Access> expected = {
        // Ramp down to the fade level.
        {'w', 2, 0x0D, 3}, {'w', 2, 0x0D, 3}, {'r', 2, 0x89, gus_volume_table[10]},
        {'w', 2, 0x07, 0x17}, {'w', 2, 0x08, 0xC5}, {'w', 2, 0x06, 0x3F},
        {'w', 2, 0x0D, 0x40}, {'w', 2, 0x0D, 0x40},
    };
    // Up to 20 reads for the ramp to end; the card has moved no sample
    // meanwhile, so all 20 see it running.
    for (int i = 0; i < 20; ++i) expected.push_back({'r', 2, 0x8D, 0x40});
    const std::vector<Access> rest = {
        {'w', 2, 0x0D, 3}, {'w', 2, 0x0D, 3},
        // Stop: control read back, written with bits 0 and 1 set.
        {'r', 2, 0x80, 0x00}, {'w', 2, 0x00, 0x03}, {'w', 2, 0x00, 0x03},
        // Reprogram and start.
        {'w', 2, 0x01, 434},
        {'w', 2, 0x0A, (0x3000 + 0x20) >> 7}, {'w', 2, 0x0B, ((0x3000 + 0x20) << 9) & 0xFFFF},
        {'w', 2, 0x02, 0x3010 >> 7}, {'w', 2, 0x03, (0x3010 << 9) & 0xFFFF},
        {'w', 2, 0x04, 0x3080 >> 7}, {'w', 2, 0x05, (0x3080 << 9) & 0xFFFF},
        {'w', 2, 0x00, 0x08}, {'w', 2, 0x00, 0x08},
        // Ramp up to the new level from where the old one stands.
        {'w', 2, 0x0D, 3}, {'w', 2, 0x0D, 3}, {'r', 2, 0x89, gus_volume_table[10]},
        {'w', 2, 0x07, 0xC5}, {'w', 2, 0x08, 0xEF}, {'w', 2, 0x06, 0x3F},
        {'w', 2, 0x0D, 0x00}, {'w', 2, 0x0D, 0x00},
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(accesses(2), expected);
    EXPECT_EQ(ch.gus_pending, 0);
    // Channel 3 is not enabled: it only gets the fade; channels 0 and 1 have
    // no work and are not touched.
    EXPECT_TRUE(accesses(0).empty());
    EXPECT_TRUE(accesses(1).empty());
    EXPECT_EQ(accesses(3).size(), 3u);  // ramp stop twice, volume read: already at the fade level
    // The card plays the new note looping, at the new level.
    native(2000);
    EXPECT_EQ(gus_card().voice(2).volume, 0xEF00);
    EXPECT_EQ(gus_card().voice(2).control & 0x03, 0);
    EXPECT_GE(gus_card().voice(2).address(), 0x3010u);
    EXPECT_LT(gus_card().voice(2).address(), 0x3080u);
}

TEST_F(GusVoiceTest, StopWaitsOnceWhenNoRampRuns) {
    // A note-off on a voice already at the fade level: no ramp starts, the
    // first status read sees it stopped.
    gus_start_voice(1, 0);
    gus_card().start_log();
    channels[1].gus_pending = pending_stop;
    gus_row_update();
    int status_reads = 0;
    for (const Access& a : accesses(1)) status_reads += a.kind == 'r' && a.reg == 0x8D;
    EXPECT_EQ(status_reads, 1);
    EXPECT_EQ(gus_card().voice(1).control & 0x03, 0x03);
    EXPECT_EQ(channels[1].gus_pending, 0);
}

TEST_F(GusVoiceTest, StopVoiceKeepsTheModeBits) {
    gus_start_voice(0, 1);  // looping
    gus_card().start_log();
    gus_stop_voice(0);
    const std::vector<Access> expected = {{'r', 0, 0x80, 0x08}, {'w', 0, 0x00, 0x0B}, {'w', 0, 0x00, 0x0B}};
    EXPECT_EQ(accesses(), expected);
}

// Samples upload: a module with a 100-byte sample, an empty one, a 40-byte
// looped one and one of 65000 bytes, which crosses a 64 KB boundary.
TEST_F(GusBackendTest, UploadLayout) {
    test::S3mModule m;
    auto ramp = [](std::size_t n, uint8_t seed) {
        std::vector<uint8_t> d(n);
        for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(seed + i * 7);
        return d;
    };
    m.instruments.resize(4);
    m.instruments[0].data = ramp(100, 1);
    m.instruments[1].data = {};
    m.instruments[2].data = ramp(40, 50);
    m.instruments[2].loop = true;
    m.instruments[2].loop_begin = 8;
    m.instruments[2].loop_end = 30;
    m.instruments[3].data = ramp(65000, 99);
    for (auto& ins : m.instruments) {
        ins.tail = true;
    }
    std::vector<uint32_t> sample_offsets;
    std::vector<uint8_t> image = test::write_s3m(m, nullptr, &sample_offsets);
    // A tail that is not silence, so its upload shows.
    for (int k : {0, 3})
        for (uint32_t i = 0; i < 512; ++i)
            image[sample_offsets[k] + m.instruments[k].data.size() + i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(player_load_module(image.data(), image.size()));

    struct Expected {
        uint32_t base, loop_start, end;
        uint8_t mode;
        bool silent;
    };
    // The silent block follows the last sample: 64 bytes at 66784.
    const Expected silence = {66784, 66784, 66784 + 32, 0x00, true};
    const Expected expected[] = {
        {0, 0, 100, 0x00, false},                // L + 512 = 612 bytes, next at 640
        silence,                                 // length 0: no DRAM, next at 672
        {672, 672 + 8, 672 + 30, 0x08, false},   // 552 bytes, next at 1248
        {1248, 1248, 1248 + 65000, 0x00, false},  // 65512 bytes up to 66760
    };
    for (int k = 0; k < max_instruments; ++k) {
        const Expected& e = k < 4 ? expected[k] : silence;  // the others: instruments the file lacks
        EXPECT_EQ(gus_instruments[k].dram_base, e.base) << k;
        EXPECT_EQ(gus_instruments[k].dram_loop_start, e.loop_start) << k;
        EXPECT_EQ(gus_instruments[k].dram_end, e.end) << k;
        EXPECT_EQ(gus_instruments[k].voice_mode, e.mode) << k;
        EXPECT_EQ(gus_instruments[k].silent, e.silent) << k;
    }
    // DRAM holds every sample and its tail, signed, and nothing in the gaps.
    for (int k : {0, 2, 3}) {
        const uint8_t* src = image.data() + sample_offsets[k];
        uint32_t n = static_cast<uint32_t>(m.instruments[k].data.size()) + 512;
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(gus_card().dram(expected[k].base + i), static_cast<uint8_t>(src[i] ^ 0x80)) << k << " " << i;
    }
    for (uint32_t a = 612; a < 672; ++a) EXPECT_EQ(gus_card().dram(a), 0) << a;
    for (uint32_t a = 672 + 552; a < 1248; ++a) EXPECT_EQ(gus_card().dram(a), 0) << a;
    EXPECT_EQ(gus_card().dram(66760), 0);
    // The DRAM address: the high register once per uploaded sample, again
    // at the 64 KB crossing and once for the silent block; the low one before
    // every byte.
    EXPECT_EQ(writes_of(gf1::dram_high), (std::vector<uint16_t>{0, 0, 0, 1, 1}));
    std::vector<uint16_t> lows = writes_of(gf1::dram_low);
    ASSERT_EQ(lows.size(), 612u + 552u + 65512u + 64u);
    EXPECT_EQ(lows[0], 0);
    EXPECT_EQ(lows[612], 672);
    EXPECT_EQ(lows[612 + 552], 1248);
    EXPECT_EQ(lows[612 + 552 + 65512], 66784 & 0xFFFF);
    EXPECT_EQ(lows.back(), (66784 + 64 - 1) & 0xFFFF);
    // The high register changes exactly between the bytes at 0xFFFF and 0x10000.
    int high_seen = 0;
    uint32_t address = 0;
    bool crossing_ok = false;
    for (const GusLogEntry& e : gus_card().log()) {
        if (e.kind != GusAccess::reg_write) continue;
        if (e.reg == gf1::dram_high && ++high_seen == 4) crossing_ok = address == 0xFFFF;
        if (e.reg == gf1::dram_low) address = e.value;
    }
    EXPECT_TRUE(crossing_ok);
}

TEST_F(GusBackendTest, PanPositionsAfterLoadAndStartUp) {
    test::S3mModule m;
    m.instruments.resize(1);
    m.instruments[0].data = std::vector<uint8_t>(64, 0x80);
    std::vector<uint8_t> image = test::write_s3m(m);  // channels 0..3 left, 4..7 right
    ASSERT_TRUE(player_load_module(image.data(), image.size()));
    for (int v = 0; v < 32; ++v) {
        uint8_t expected = v == 6 ? 7 : (v >= 4 && v < 8 ? 12 : 3);
        EXPECT_EQ(gus_card().voice(v).pan, expected) << v;
    }
    // Start-up writes 8 into voices 0..15.
    for (int v = 0; v < 16; ++v) gus_set_pan(v, 8);
    for (int v = 0; v < 32; ++v) EXPECT_EQ(gus_card().voice(v).pan, v < 16 ? 8 : (v >= 4 && v < 8 ? 12 : 3)) << v;
}

TEST_F(GusBackendTest, ResetSequence) {
    gus_card().start_log();
    gus_reset();
    std::vector<Access> got = accesses();
    // 0x4C = 0, 1; DMA, timer, sampling controls 0; 16 voices (whatever voice is selected).
    const std::vector<std::pair<uint8_t, uint16_t>> head = {{0x4C, 0}, {0x4C, 1}, {0x41, 0},
                                                            {0x45, 0}, {0x49, 0}, {0x0E, 0xCF}};
    ASSERT_GE(got.size(), head.size());
    for (std::size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(got[i].kind, 'w') << i;
        EXPECT_EQ(got[i].reg, head[i].first) << i;
        EXPECT_EQ(got[i].value, head[i].second) << i;
    }
    // Voices 31 down to 0 stopped (single writes), then the run with output
    // and interrupts, then fade level and fastest ramp for voices 0..15.
    int first_stop = -1;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i].kind == 'w' && got[i].reg == 0x00) {
            first_stop = static_cast<int>(i);
            break;
        }
    ASSERT_GE(first_stop, 0);
    EXPECT_EQ(got[static_cast<std::size_t>(first_stop)].voice, 31);
    for (int v = 0; v < 32; ++v) {
        EXPECT_EQ(gus_card().voice(v).control & 3, 3);
        EXPECT_EQ(gus_card().voice(v).ramp_control & 3, 3);
        EXPECT_EQ(gus_card().voice(v).volume, v < 16 ? 0x1770 : 0);
        EXPECT_EQ(gus_card().voice(v).ramp_rate, v < 16 ? 0x3F : 0);
    }
    EXPECT_EQ(gus_card().status().reset, 7);
    EXPECT_EQ(gus_card().status().mix_control, 1);
    EXPECT_EQ(gus_card().status().active_voices, 16);
    EXPECT_EQ(gus_card().output_rate(), 38587u);
}

// The whole life cycle on the card: start installs the handler and the
// timer, every second interrupt ticks the sequencer, stop resets the card and
// puts the old handler back.
TEST_F(GusBackendTest, TimerHandlerTicksOnEverySecondInterrupt) {
    test::S3mModule m;
    m.speed = 3;
    m.instruments.resize(1);
    m.instruments[0].data = std::vector<uint8_t>(2000, 0xC0);
    for (int r = 0; r < 64; r += 8) m.patterns[0].rows[r].push_back({0, 0x40, 1, 48});
    std::vector<uint8_t> image = test::write_s3m(m);
    ASSERT_TRUE(player_load_module(image.data(), image.size()));
    host::IrqHandler before = [] {};
    host::install_irq_handler(line, before);
    player_start();
    EXPECT_EQ(host::irq_handler(line), &gus_timer_handler);
    EXPECT_EQ(gus_card().status().timer1_count, 130);
    EXPECT_TRUE(gus_card().status().timer1_running);
    // The first row was read at start and voice 0 started.
    EXPECT_EQ(gus_card().voice(0).control & 3, 0);
    EXPECT_EQ(gus_card().voice(0).frequency, 217);
    uint64_t acks_before = host::acknowledge_count();
    native(38587);  // one second: 99 interrupts, 50 ticks, 16 rows at speed 3
    EXPECT_EQ(gus_card().status().timer_interrupts, 99u);
    EXPECT_EQ(host::acknowledge_count() - acks_before, 2u * 99);
    EXPECT_EQ(player_get_position(), 16);
    EXPECT_TRUE(tick_phase);  // an odd number of interrupts
    player_stop();
    EXPECT_EQ(host::irq_handler(line), before);
    EXPECT_FALSE(gus_card().status().timer1_running);
    EXPECT_EQ(gus_card().voice(0).control & 3, 3);
    native(38587);
    EXPECT_EQ(gus_card().status().timer_interrupts, 99u);
}

TEST_F(GusBackendTest, InitLeavesTheCardResetWithTheTimerQuiet) {
    // player_init already ran in SetUp; run it once more on the log.
    gus_card().start_log();
    ASSERT_TRUE(player_init(device_ultrasound, 6, line, base));
    EXPECT_EQ(writes_of(gf1::timer1_count), std::vector<uint16_t>{130});
    EXPECT_EQ(writes_of(gf1::reset), (std::vector<uint16_t>{0, 1, 7, 0, 1, 7}));
    EXPECT_EQ(gus_card().status().timer_control, 0);
    EXPECT_FALSE(gus_card().status().timer1_running);
    native(38587);
    EXPECT_EQ(gus_card().status().timer_interrupts, 0u);
    // Device 1 never fails, with or without a card at the port.
    host::detach_gus();
    EXPECT_TRUE(player_init(device_ultrasound, 6, line, base));
}

}  // namespace
}  // namespace ag::music
