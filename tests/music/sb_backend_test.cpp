// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "embedded_data.h"
#include "host/cards/sb_card.h"
#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/dma.h"
#include "host/machine/interrupts.h"
#include "host/machine/memory_map.h"
#include "host/machine/ports.h"
#include "host/machine/timer.h"
#include "music/mixer.h"
#include "music/player.h"
#include "music/sb_backend.h"
#include "music/sequencer.h"
#include "music/state.h"

namespace ag::music {
namespace {

// The card is attached at this port and line, and the player is initialised with the same two.
constexpr uint16_t base = 0x220;
constexpr uint8_t line = 5;

// Each test resets the host, the player state and the Sound Blaster back end on both sides of the
// test, and plays the embedded module.
class SbBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::reset_host();
        reset_music();
        reset_sb_backend();
        install_sound_blaster_backend();
        image.assign(embedded::module, embedded::module + embedded::module_size);
    }
    void TearDown() override {
        host::reset_host();
        reset_music();
        reset_sb_backend();
    }

    void attach(host::SbModel model) { host::attach_sound_blaster(model, base, line); }
    // Every byte the card logged as written to its DSP, in order.
    std::vector<uint8_t> dsp_bytes() const {
        std::vector<uint8_t> v;
        const host::SoundBlasterCard& card = host::sound_blaster();
        for (std::size_t i = 0; i < card.log_size(); ++i) v.push_back(card.log_byte(i));
        return v;
    }
    // Port writes of the trace outside the DSP's status polling.
    static std::vector<host::PortAccess> writes(const std::vector<host::PortAccess>& trace) {
        std::vector<host::PortAccess> w;
        for (const host::PortAccess& a : trace)
            if (a.write) w.push_back(a);
        return w;
    }
    // Init at rate index 6, load, then start; returns false at the first step that fails, leaving
    // the rest undone.
    bool start(uint8_t device) {
        if (!player_init(device, 6, line, base)) return false;
        if (!player_load_module(image.data(), image.size())) return false;
        player_start();
        return true;
    }
    // Moves the DMA channel on by n bytes, as the card does while it plays.
    static void play(uint32_t n) {
        uint8_t b;
        // Each read moves DMA channel 1's address on by one byte, as a transfer to the card would.
        for (uint32_t i = 0; i < n; ++i) ASSERT_TRUE(host::dma_controller().read_byte(1, b));
    }

    std::vector<uint8_t> image;
};

// A write of 8 bits of value v to port `port`.
static const host::PortAccess w8(uint16_t port, uint8_t v) { return {true, 8, port, v}; }

TEST_F(SbBackendTest, SoundBlasterInitAndStartSendTheirSequences) {
    attach(host::SbModel::sound_blaster);
    // The next conventional block is placed at 0x2E000, so the ring's address and DMA page can be
    // checked.
    host::set_conventional_next(0x2E000);
    ASSERT_TRUE(player_init(0, 6, line, base));
    // 0xD1 turns the speaker on and 0x40 sets the time constant: 256 - 1000000 / 22222 = 256 - 45
    // = 211.
    EXPECT_EQ(dsp_bytes(), (std::vector<uint8_t>{0xD1, 0x40, 211}));
    host::SbStatus s = host::sound_blaster().status();
    EXPECT_EQ(s.resets, 1u);
    EXPECT_TRUE(s.speaker);
    EXPECT_EQ(s.time_constant, 211);
    EXPECT_EQ(player.mix_rate, 22222);
    EXPECT_EQ(dma_ring, host::physical_pointer(0x2E000)) << "low bits 0xE000: the ring starts at the block";
    EXPECT_EQ(sb_state.ring_phys_low, 0xE000);
    EXPECT_EQ(sb_state.ring_page, 2);
    // The new ring is filled with 0x80, unsigned silence.
    EXPECT_TRUE(std::all_of(dma_ring, dma_ring + ring_size, [](uint8_t b) { return b == 0x80; }));
    // The step for C-4 (period 1712 at 8363 Hz) and A-5 (508) at 22222 frames a second.
    sb_set_step(0, 1712);
    EXPECT_EQ(channels[0].sample_step, 0u);
    // A period gives a sample rate of 8363 * 1712 / period. For 1712 that is 8363 Hz; 8363 / 22222
    // = 0.3763, kept as 0.3763 * 2^32 = 1616362680 in the fraction. For 508 it is about 28183 Hz:
    // a whole step of 1 and a fraction of (28183 - 22222) / 22222.
    EXPECT_EQ(channels[0].sample_step_fraction, 1616362680u);
    sb_set_step(0, 508);
    EXPECT_EQ(channels[0].sample_step, 1u);
    EXPECT_EQ(channels[0].sample_step_fraction, static_cast<uint32_t>((uint64_t{28183 - 22222} << 32) / 22222));

    ASSERT_TRUE(player_load_module(image.data(), image.size()));
    host::sound_blaster().clear_log();
    host::start_port_trace();
    player_start();
    host::stop_port_trace();
    // 0x14 starts one 8-bit single-cycle block; the length bytes 0xFF, 0x0F give 4095, one less
    // than the 4096-byte ring.
    EXPECT_EQ(dsp_bytes(), (std::vector<uint8_t>{0x14, 0xFF, 0x0F}));
    std::vector<host::PortAccess> dma;
    for (const host::PortAccess& a : writes(host::port_trace()))
        if (a.port < 0x100) dma.push_back(a);
    // DMA channel 1: mask, mode 0x59, clear the flip-flop, address 0xE000 low byte then high byte,
    // page 2, count 0x0FFF, unmask. Ports below 0x100 are the DMA controller's, which filters out
    // the card's own ports.
    EXPECT_EQ(dma, (std::vector<host::PortAccess>{w8(0x0A, 5), w8(0x0B, 0x59), w8(0x0C, 0xFF), w8(0x02, 0x00),
                                                   w8(0x02, 0xE0), w8(0x83, 0x02), w8(0x03, 0xFF), w8(0x03, 0x0F),
                                                   w8(0x0A, 1)}));
    EXPECT_EQ(host::irq_handler(line), &sb_interrupt_handler);
    EXPECT_TRUE(host::irq_enabled(line));
    EXPECT_EQ(host::sound_blaster().status().transfer, host::SbTransfer::single_cycle);
    // The start mixes the whole ring at once, so the refill mark is still at 0.
    EXPECT_EQ(ring_filled_to, 0u);
    EXPECT_TRUE(std::any_of(dma_ring, dma_ring + ring_size, [](uint8_t b) { return b != 0x80; }))
        << "the whole ring holds music";
}

TEST_F(SbBackendTest, ProStartsHighSpeedAutoInitialisedOutput) {
    attach(host::SbModel::sound_blaster_pro);
    ASSERT_TRUE(player_init(2, 6, line, base));
    // The Pro gets mixer register 0x0E written before anything else.
    EXPECT_EQ(host::sound_blaster().mixer_register(0x0E), 0x20) << "mono, output filter bypassed";
    EXPECT_EQ(dsp_bytes(), (std::vector<uint8_t>{0xD1, 0x40, 211}));
    ASSERT_TRUE(player_load_module(image.data(), image.size()));
    host::sound_blaster().clear_log();
    host::start_port_trace();
    player_start();
    host::stop_port_trace();
    // A first 0x14 with length 0, an empty block, then the real 4096-byte length, then 0x90 for
    // high-speed auto-initialised output.
    EXPECT_EQ(dsp_bytes(), (std::vector<uint8_t>{0x14, 0x00, 0x00, 0x14, 0xFF, 0x0F, 0x90}));
    // The DMA channel is programmed between the empty block and the real one.
    std::vector<host::PortAccess> w = writes(host::port_trace());
    auto at = [&](host::PortAccess a) { return std::find(w.begin(), w.end(), a) - w.begin(); };
    // The empty block's length byte goes out before the DMA mode is set, and the channel is
    // unmasked before the real length's low byte is sent.
    EXPECT_LT(at(w8(base + 0xC, 0x00)), at(w8(0x0B, 0x59)));
    EXPECT_LT(at(w8(0x0A, 1)), at(w8(base + 0xC, 0xFF)));
    host::SbStatus s = host::sound_blaster().status();
    EXPECT_TRUE(s.high_speed);
    EXPECT_EQ(s.transfer, host::SbTransfer::auto_init);
    EXPECT_EQ(s.block_length, 4096u);
    EXPECT_FALSE(s.stereo);
}

TEST_F(SbBackendTest, MixerRegisterFollowsDeviceAndStereo) {
    struct Case {
        uint8_t device;
        int mixer_writes;
        uint8_t value;
        uint16_t mix_rate;
    } cases[] = {{0, 0, 0, 22222}, {2, 1, 0x20, 22222}, {0x82, 1, 0x22, 11111}, {5, 0, 0, 22222}};
    for (const Case& c : cases) {
        host::reset_host();
        reset_music();
        install_sound_blaster_backend();
        attach(host::SbModel::sound_blaster_pro);
        host::start_port_trace();
        ASSERT_TRUE(player_init(c.device, 6, line, base)) << int(c.device);
        host::stop_port_trace();
        std::vector<host::PortAccess> w = writes(host::port_trace());
        // Counts writes to base + 4 that select mixer register 0x0E.
        int selects = static_cast<int>(std::count(w.begin(), w.end(), w8(base + 4, 0x0E)));
        EXPECT_EQ(selects, c.mixer_writes) << int(c.device);
        if (c.mixer_writes) {
            EXPECT_EQ(host::sound_blaster().mixer_register(0x0E), c.value) << int(c.device);
            EXPECT_EQ(w.front(), w8(base + 4, 0x0E)) << "the mixer comes first";
        }
        EXPECT_EQ(player.mix_rate, c.mix_rate) << int(c.device);
    }
}

TEST_F(SbBackendTest, RingMovesOffA64KBoundary) {
    attach(host::SbModel::sound_blaster);
    host::set_conventional_next(0x1F800);
    ASSERT_TRUE(player_init(0, 6, line, base));
    // A 4096-byte ring at 0x1F800 would cross the 64K boundary at 0x20000; it is moved 4096 bytes
    // in, to 0x20800, all in page 2.
    EXPECT_EQ(dma_ring, host::physical_pointer(0x20800)) << "4096 bytes into the block";
    EXPECT_EQ(sb_state.ring_phys_low, 0x0800);
    EXPECT_EQ(sb_state.ring_page, 2);
}

TEST_F(SbBackendTest, InitFailsWithoutAnAnsweringDsp) {
    // The card is at 0x220; asking at 0x240 finds the open bus.
    attach(host::SbModel::sound_blaster);
    // A port with no card, and no card at all, must both make init fail.
    EXPECT_FALSE(player_init(0, 6, line, 0x240));
    host::detach_sound_blaster();
    EXPECT_FALSE(player_init(2, 6, line, base));
}

TEST_F(SbBackendTest, InitFailsBeforeTouchingTheDspWhenMemoryIsShort) {
    attach(host::SbModel::sound_blaster);
    // Whether the first or second allocation fails, init must fail without a single port access.
    for (int failing : {0, 1}) {
        host::set_alloc_failure_at(failing);
        host::start_port_trace();
        EXPECT_FALSE(player_init(0, 6, line, base)) << failing;
        host::stop_port_trace();
        EXPECT_TRUE(host::port_trace().empty()) << failing;
    }
}

TEST_F(SbBackendTest, PollMixesTheStretchBehindThePlayPosition) {
    attach(host::SbModel::sound_blaster);
    ASSERT_TRUE(start(0));
    // With no channels every mixed byte is 0x80; the ring is set to 0x11 before each poll, so
    // exactly the mixed stretch shows as 0x80.
    channel_count = 0;  // silence: every mixed byte is 0x80
    struct Case {
        uint32_t filled, position;
        std::vector<std::pair<uint32_t, uint32_t>> mixed;  // [from, to)
    } cases[] = {
        {600, 1000, {{600, 1000}}},
        {3800, 100, {{3800, 4096}, {0, 100}}},
        {3800, 0, {{3800, 4096}}},
        {1000, 1003, {}},  // under 4 bytes: nothing
        {1000, 1007, {{1000, 1004}}},
    };
    uint32_t played = 0;
    for (const Case& c : cases) {
        ring_filled_to = c.filled;
        // The DMA is moved on by the distance from the last play position to this case's, modulo
        // the ring size.
        play((c.position + ring_size - played % ring_size) % ring_size);
        played = c.position;
        std::fill(dma_ring, dma_ring + ring_size, 0x11);
        player_poll();
        for (uint32_t i = 0; i < ring_size; ++i) {
            bool inside = false;
            for (auto [from, to] : c.mixed) inside = inside || (i >= from && i < to);
            ASSERT_EQ(dma_ring[i], inside ? 0x80 : 0x11) << c.filled << " -> " << c.position << " at " << i;
        }
        // `& 0x0FFC` rounds down to a multiple of 4 within the 4096-byte ring.
        EXPECT_EQ(ring_filled_to, c.position & 0x0FFC);
    }
}

TEST_F(SbBackendTest, InterruptHandlerRestartsTheBlockOnTheSoundBlasterOnly) {
    // On device 0 the handler reads base + 0xE to acknowledge the card and restarts the
    // single-cycle block; on the Pro, playing auto-initialised, neither the read nor any DSP byte
    // is seen.
    for (uint8_t device : {0, 2}) {
        host::reset_host();
        reset_music();
        install_sound_blaster_backend();
        attach(device == 0 ? host::SbModel::sound_blaster : host::SbModel::sound_blaster_pro);
        ASSERT_TRUE(start(device));
        host::sound_blaster().clear_log();
        uint64_t acks = host::acknowledge_count();
        host::start_port_trace();
        ASSERT_TRUE(host::raise_irq(line));
        host::stop_port_trace();
        EXPECT_EQ(host::acknowledge_count(), acks + 2) << "both controllers";
        std::vector<host::PortAccess> t = host::port_trace();
        // A read of 8 bits from base + 0xE that returned 0x7F.
        bool acknowledged = std::find(t.begin(), t.end(), host::PortAccess{false, 8, base + 0xE, 0x7F}) != t.end();
        if (device == 0) {
            EXPECT_TRUE(acknowledged);
            EXPECT_EQ(dsp_bytes(), (std::vector<uint8_t>{0x14, 0xFF, 0x0F}));
        } else {
            EXPECT_FALSE(acknowledged);
            EXPECT_EQ(host::sound_blaster().log_size(), 0u);
        }
    }
}

TEST_F(SbBackendTest, StopResetsTheDspAndPutsTheHandlerBack) {
    attach(host::SbModel::sound_blaster);
    // The handler in place before the start, here none, is what the stop must put back.
    host::install_irq_handler(line, nullptr);
    ASSERT_TRUE(start(0));
    host::sound_blaster().clear_log();
    uint64_t resets = host::sound_blaster().status().resets;
    host::start_port_trace();
    player_stop();
    host::stop_port_trace();
    std::vector<host::PortAccess> w = writes(host::port_trace());
    ASSERT_GE(w.size(), 3u);
    // Stop first masks DMA channel 1, clears the flip-flop and unmasks it again.
    EXPECT_EQ(std::vector<host::PortAccess>(w.begin(), w.begin() + 3),
              (std::vector<host::PortAccess>{w8(0x0A, 5), w8(0x0C, 0), w8(0x0A, 1)}));
    // After the reset the DSP gets speaker on and time constant 156, which is 256 - 1000000 /
    // 10000, 10000 Hz.
    EXPECT_EQ(dsp_bytes(), (std::vector<uint8_t>{0xD1, 0x40, 156}));
    host::SbStatus s = host::sound_blaster().status();
    EXPECT_EQ(s.resets, resets + 1);
    EXPECT_EQ(s.transfer, host::SbTransfer::idle);
    EXPECT_EQ(host::irq_handler(line), nullptr);
    EXPECT_TRUE(host::irq_enabled(line)) << "the line stays enabled";
    host::sound_blaster().clear_log();
    // After the first stop there is nothing left to stop, so no DSP bytes are sent.
    player_stop();  // a second stop does nothing
    EXPECT_EQ(host::sound_blaster().log_size(), 0u);
}

// The card, the DMA ring and the polls together, in virtual time: a tick of
// card time, then the poll, as the show's timer does it.
TEST_F(SbBackendTest, CardPlaysTheMixedMusicTickAfterTick) {
    for (uint8_t device : {0, 2}) {
        host::reset_host();
        reset_music();
        install_sound_blaster_backend();
        attach(device == 0 ? host::SbModel::sound_blaster : host::SbModel::sound_blaster_pro);
        ASSERT_TRUE(start(device));
        // The timer runs at 1193182 / 39772, 30 Hz, so 300 ticks are about 10 seconds: 300 * 39772
        // / 1193182 * 22222 is about 222218 bytes played.
        host::set_timer_divisor(39772);
        std::string why;
        ASSERT_TRUE(host::start_virtual_audio("", why));
        int32_t first_position = player_get_position();
        for (int tick = 0; tick < 300; ++tick) {
            host::advance_audio_one_tick();
            player_poll();
        }
        host::SbStatus s = host::sound_blaster().status();
        EXPECT_NEAR(static_cast<double>(s.bytes_played), 222218.0, 2.0) << int(device);
        // The ring is filled up to the play position (within the last 4 bytes).
        uint32_t position = static_cast<uint32_t>(s.bytes_played % ring_size);
        EXPECT_EQ(ring_filled_to, position & 0x0FFC) << int(device);
        if (device == 0) {
            // The Sound Blaster plays one single-cycle block of 4096 bytes per interrupt; on the
            // Pro the handler does not acknowledge the card, so the line is raised only once.
            EXPECT_EQ(s.interrupts_raised, s.bytes_played / ring_size);
        } else {
            EXPECT_EQ(s.interrupts_raised, 1u) << "unacknowledged: the line stays up";
        }
        EXPECT_GT(player_get_position(), first_position + 64) << "about ten seconds of song";
        host::close_audio_output();
        player_stop();
    }
}

}  // namespace
}  // namespace ag::music
