// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "music/backend.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "tests/music/s3m_writer.h"

#if __has_include("assets/module.s3m")
#include "embedded_data.h"
// Set only when the asset is present at build time; the last test is compiled only with it.
#define AG_HAVE_EMBEDDED_MODULE 1
#endif

namespace ag::music {
namespace {

using Op = RecordingBackend::Op;

// Each test gets a song whose orders run pattern 1, pattern 0, then the end marker; pattern 1
// holds the only note, at row 0. Device slots 0 to 2 are replaced by recorders, so each test
// counts the operations each device back end received.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::reset_host();
        reset_music();
        test::S3mModule m;
        m.instruments.resize(1);
        // 0xE0 lies above the unsigned midpoint 128, so mixed output of this note reads above 128.
        m.instruments[0].data.assign(3000, 0xE0);
        m.patterns.resize(2);
        m.orders = {1, 0, 0xFF};
        m.patterns[1].rows[0].push_back({0, 0x40, 1, -1, 0, 0});
        image = test::write_s3m(m);
        for (uint8_t slot = 0; slot < 3; ++slot) set_device_backend(slot, &recorders[slot]);
    }
    void TearDown() override { reset_music(); }

    // The arguments point into `image`, which must stay alive while the player uses them.
    PlayerArgs load_args() {
        PlayerArgs a;
        a.module = image.data();
        a.module_size = image.size();
        return a;
    }

    std::vector<uint8_t> image;
    RecordingBackend recorders[3];
};

// Function numbers with no operation must report success and leave the player, the song and the
// back end untouched, even with a device, amplification and order set in the arguments. The
// defaults afterwards are device type 0 and amplification 48.
TEST_F(PlayerTest, FunctionsWithoutAnOperationSucceedAndChangeNothing) {
    ASSERT_TRUE(player_call(fn_init).ok);
    ASSERT_TRUE(player_call(fn_load_module, load_args()).ok);
    recorders[0].clear();
    const SongState before = song;
    for (int f : {0, 6, 9, 11, 200, 255}) {
        PlayerArgs a = load_args();
        a.device = 1;
        a.amplification = 99;
        a.order = 1;
        EXPECT_TRUE(player_call(static_cast<uint8_t>(f), a).ok) << f;
    }
    EXPECT_TRUE(recorders[0].events.empty());
    EXPECT_EQ(player.device_type, 0);
    EXPECT_EQ(player.amplification, 48);
    EXPECT_FALSE(player.playing);
    EXPECT_EQ(song.next_order, before.next_order);
    EXPECT_EQ(song.pattern_offset, before.pattern_offset);
    EXPECT_EQ(song.row, before.row);
}

TEST_F(PlayerTest, InitTakesDeviceStereoPortAndIrqAndDispatchesByDevice) {
    PlayerArgs a;
    // Bit 7 selects stereo and the low bits the device; bit 6 must have no effect on the device
    // number.
    a.device = 0x80 | 0x40 | 1;  // stereo, bit 6 ignored, device 1
    a.irq = 11;
    a.port = 0x240;
    EXPECT_TRUE(player_call(fn_init, a).ok);
    EXPECT_TRUE(player.stereo);
    EXPECT_EQ(player.device_type, 1);
    EXPECT_EQ(player.irq, 11);
    EXPECT_EQ(player.port, 0x240);
    EXPECT_EQ(recorders[1].count(Op::init), 1u);

    // Device 5 reaches the third recorder, the one in slot 2.
    a.device = 5;  // any other device is handled like the Sound Blaster Pro
    player_call(fn_init, a);
    // An init without bit 7 leaves the stereo flag that the earlier init set.
    EXPECT_TRUE(player.stereo);  // never cleared
    EXPECT_EQ(recorders[2].count(Op::init), 1u);

    // With the recorder's init returning false, fn_init must report failure.
    recorders[0].init_result = false;  // no card answering
    a.device = 0;
    EXPECT_FALSE(player_call(fn_init, a).ok);

    // A rate index past the table: the Sound Blasters cannot play it, the
    // Ultrasound ignores the index and never fails.
    recorders[0].init_result = true;
    // Rate indexes 18, 200 and 255 all fail on devices 0 and 2, while device 1 still succeeds and
    // calls its back end's init once more.
    for (uint8_t rate : {18, 200, 255}) {
        SCOPED_TRACE(int(rate));
        a.rate_index = rate;
        a.device = 0;
        EXPECT_FALSE(player_call(fn_init, a).ok);
        a.device = 2;
        EXPECT_FALSE(player_call(fn_init, a).ok);
        a.device = 1;
        const std::size_t inits = recorders[1].count(Op::init);
        EXPECT_TRUE(player_call(fn_init, a).ok);
        EXPECT_EQ(recorders[1].count(Op::init), inits + 1) << "the card is set up as usual";
    }
}

TEST_F(PlayerTest, PositionStartStopAndPollFollowTheLifeCycle) {
    player_call(fn_init);
    ASSERT_TRUE(player_call(fn_load_module, load_args()).ok);
    // -1 stands for "not started"; the first start reads the row at order 0 and the position
    // becomes 0.
    EXPECT_EQ(player_call(fn_get_position).position, -1);  // first pattern at order 0
    RecordingBackend& rec = recorders[0];
    EXPECT_EQ(rec.count(Op::module_loaded), 1u);

    // Stop and poll before a start must not reach the back end.
    player_call(fn_stop);  // before start: nothing
    player_call(fn_poll);
    EXPECT_EQ(rec.count(Op::stop), 0u);
    EXPECT_EQ(rec.count(Op::poll), 0u);

    // A second start while playing is ignored, so the back end sees one start.
    player_call(fn_start);
    player_call(fn_start);
    EXPECT_EQ(rec.count(Op::start), 1u);
    EXPECT_TRUE(player.playing);
    EXPECT_EQ(player_call(fn_get_position).position, 0);
    EXPECT_TRUE(channels[0].active);  // the first row was read
    // Tempo 125 gives 50 ticks a second; at the default 22222 frames a second that is 22222 / 50 =
    // 444 samples a tick.
    EXPECT_EQ(song.samples_per_tick, 22222u / 50);

    player_call(fn_poll);
    EXPECT_EQ(rec.count(Op::poll), 1u);
    player_call(fn_stop);
    player_call(fn_stop);
    EXPECT_EQ(rec.count(Op::stop), 1u);
    EXPECT_FALSE(player.playing);
}

// On device 1 a poll is not passed to the back end; the single row_update is the one the start
// caused by reading the first row.
TEST_F(PlayerTest, PollDoesNothingOnTheVoiceBackEnd) {
    PlayerArgs a;
    a.device = 1;
    player_call(fn_init, a);
    player_call(fn_load_module, load_args());
    player_call(fn_start);
    player_call(fn_poll);
    EXPECT_EQ(recorders[1].count(Op::poll), 0u);
    EXPECT_EQ(recorders[1].count(Op::row_update), 1u);
}

// fn_set_order stores the order after the given one: order 1 gives next_order 2. Order 2 holds the
// end marker, so the song restarts at order 0 and next_order becomes 1, with the position back to
// -1.
TEST_F(PlayerTest, SetOrderPicksTheNextPatternAndAnEndMarkerRestarts) {
    player_call(fn_init);
    player_call(fn_load_module, load_args());
    PlayerArgs a;
    a.order = 1;
    EXPECT_TRUE(player_call(fn_set_order, a).ok);
    EXPECT_EQ(song.next_order, 2u);
    a.order = 2;  // the end marker: the first pattern of the list
    EXPECT_TRUE(player_call(fn_set_order, a).ok);
    EXPECT_EQ(song.next_order, 1u);
    EXPECT_EQ(player_get_position(), -1);
}

// Both a size that cuts the module before its tables and a null module pointer must make the load
// fail.
TEST_F(PlayerTest, LoadRejectsABadImage) {
    player_call(fn_init);
    PlayerArgs a = load_args();
    a.module_size = 0x70;  // the tables lie beyond this size
    EXPECT_FALSE(player_call(fn_load_module, a).ok);
    a.module = nullptr;
    EXPECT_FALSE(player_call(fn_load_module, a).ok);
}

// At amplification 16 the clip table maps index 800 to 100. On the Ultrasound the value 48 is
// stored, but the table stays as the earlier call built it.
TEST_F(PlayerTest, AmplificationRebuildsTheClipTableExceptOnTheVoiceBackEnd) {
    PlayerArgs a;
    a.amplification = 16;
    player_call(fn_set_amplification, a);
    EXPECT_EQ(player.amplification, 16);
    EXPECT_EQ(clip_table[800], 100);  // j / 8
    a.amplification = 48;
    player.device_type = device_ultrasound;
    player_call(fn_set_amplification, a);
    EXPECT_EQ(player.amplification, 48);
    EXPECT_EQ(clip_table[800], 100);
}

// Device 2 at rate index 0 mixes 10000 frames a second. The start mixes the whole ring, so
// ring_filled_to stays 0, and a poll after the play position moves to 1000 refills up to 1000.
TEST_F(PlayerTest, TheSoftwareOutputMixesTheRingAndRefillsBehindThePlayPosition) {
    reset_backends();  // the real default back ends
    PlayerArgs a;
    a.device = 2;
    a.rate_index = 0;
    ASSERT_TRUE(player_call(fn_init, a).ok);
    EXPECT_EQ(player.mix_rate, 10000);
    ASSERT_TRUE(player_call(fn_load_module, load_args()).ok);
    player_call(fn_start);
    // One note of 0xE0 bytes plays from the ring's start.
    EXPECT_GT(dma_ring[0], 128);
    EXPECT_EQ(ring_filled_to, 0u);
    software_output().set_play_position(1000);
    player_call(fn_poll);
    EXPECT_EQ(ring_filled_to, 1000u);
    player_call(fn_stop);

    // Either block failing makes init fail.
    for (int failing : {0, 1}) {
        // Init allocates two blocks; failing the first or the second allocation must each make
        // init fail.
        host::set_alloc_failure_at(failing);
        EXPECT_FALSE(player_call(fn_init, a).ok) << failing;
    }
    host::set_alloc_failure_at(-1);
    a.device = 0x80;  // stereo halves the rate
    a.rate_index = 6;
    // Rate index 6 is 22222 frames a second; in stereo it is halved to 11111.
    ASSERT_TRUE(player_call(fn_init, a).ok);
    EXPECT_EQ(player.mix_rate, 11111);
}

#ifdef AG_HAVE_EMBEDDED_MODULE
TEST_F(PlayerTest, TheEmbeddedModuleLoadsAndPlays) {
    reset_backends();
    std::vector<uint8_t> show(embedded::module, embedded::module + embedded::module_size);
    std::vector<std::string> warnings;
    // An empty string from check_module means the module passed, and the show's module must not
    // need any warning either.
    EXPECT_EQ(check_module(show.data(), show.size(), &warnings), "");
    EXPECT_TRUE(warnings.empty()) << "the show's own module needs no allowance: " << warnings.front();
    ASSERT_TRUE(player_init(0, 6, 7, 0x220));
    ASSERT_TRUE(player_load_module(show.data(), show.size()));
    EXPECT_EQ(channel_count, 8);
    // Only channels 1, 2, 5 and 6 of the eight play on the right side.
    for (int c = 0; c < 8; ++c) EXPECT_EQ(channels[c].right_side, c == 1 || c == 2 || c == 5 || c == 6) << c;
    EXPECT_EQ(song.speed, 6u);
    EXPECT_EQ(song.tick_rate, 50u);
    EXPECT_EQ(player_get_position(), -1);
    player_start();  // mixes the first ring, about 9 ticks
    // Ten seconds of polls at 30 Hz: the song moves on and is not silent.
    int loud = 0;
    uint32_t played = 0;
    for (int poll = 1; poll <= 300; ++poll) {
        // The play position advances by 22222 / 30 frames for each poll, so 300 polls cover ten
        // seconds; the division is done in 64 bits.
        uint32_t now = static_cast<uint32_t>(static_cast<uint64_t>(poll) * 22222 / 30);
        // Counts bytes that differ from silence (128) between the previous and the new play
        // position, wrapping around the ring.
        for (uint32_t i = played; i < now; ++i) loud += dma_ring[i % ring_size] != 128;
        played = now;
        software_output().set_play_position(now % ring_size);
        player_poll();
    }
    // Over ten seconds more than one second's worth of frames must be sounding, and the song must
    // have gone past position 64.
    EXPECT_GT(loud, 22222);
    EXPECT_GT(player_get_position(), 64);
}
#endif

}  // namespace
}  // namespace ag::music
