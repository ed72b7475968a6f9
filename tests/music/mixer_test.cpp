// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "tests/music/s3m_writer.h"

namespace ag::music {
namespace {

// One channel playing a buffer of `byte`s at step 1.0 and volume 64; the
// sequencer's next tick is far away.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_music();
        channel_count = 1;
        sample.assign(4000, 0x80);
        play(0xFF, 1000);
        song.samples_per_tick = song.samples_until_tick = 100000;
        song.tick_countdown = 1000;
    }

    void play(uint8_t byte, uint32_t length) {
        std::fill(sample.begin(), sample.end(), byte);
        Channel& ch = channels[0];
        ch.enabled = ch.active = true;
        ch.volume = 64;
        ch.sample_data = sample.data();
        ch.sample_limit = static_cast<uint32_t>(sample.size());
        ch.sample_length = length;
        ch.loop_begin = ch.loop_end = 0;
        ch.position = ch.position_fraction = 0;
        ch.sample_step = 1;
        ch.sample_step_fraction = 0;
    }

    std::vector<uint8_t> sample;
    Channel& ch0 = channels[0];
};

TEST_F(MixerTest, OneFullChannelGivesTheStatedBytes) {
    const uint8_t cases[][2] = {{0xFF, 175}, {0x00, 79}, {0x80, 128}};
    for (auto [byte, out] : cases) {
        play(byte, 1000);
        mix_stretch(0, 8);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(dma_ring[i], out) << int(byte);
    }
    // Silence where nothing plays.
    ch0.active = false;
    mix_stretch(0, 8);
    EXPECT_EQ(dma_ring[0], 128);
}

TEST_F(MixerTest, VolumeTableTruncatesTowardZero) {
    EXPECT_EQ(volume_table[32][0x00], -64);
    EXPECT_EQ(volume_table[1][0x81], 0);
    EXPECT_EQ(volume_table[1][0x7F], 0);
    EXPECT_EQ(volume_table[63][0x00], -126);
    for (int s = 0; s < 256; ++s) {
        EXPECT_EQ(volume_table[64][s], s - 128);
        EXPECT_EQ(volume_table[0][s], 0);
    }
}

TEST_F(MixerTest, AmplificationShapesTheClipTable) {
    player.amplification = 10;  // taken as 16: no clipping, j / 8
    build_mixer_tables();
    for (int j = 0; j < 2048; ++j) ASSERT_EQ(clip_table[j], j / 8) << j;

    player.amplification = 72;
    build_mixer_tables();
    std::vector<uint8_t> at72(clip_table, clip_table + 2048);
    player.amplification = 200;  // 200 & 0x7F = 72
    build_mixer_tables();
    EXPECT_EQ(std::vector<uint8_t>(clip_table, clip_table + 2048), at72);
    EXPECT_EQ(clip_table[0], 0);
    EXPECT_EQ(clip_table[2047], 255);
    EXPECT_EQ(clip_table[1024], 128);
}

TEST_F(MixerTest, SumsOutsideTheClipTableSaturate) {
    channel_count = 12;
    for (int c = 0; c < 12; ++c) channels[c] = channels[0];
    mix_stretch(0, 4);  // 12 * 127 above the bias: beyond the table
    EXPECT_EQ(dma_ring[0], 255);
    play(0x00, 1000);
    for (int c = 1; c < 12; ++c) channels[c] = channels[0];
    mix_stretch(0, 4);  // 12 * -128: below 0
    EXPECT_EQ(dma_ring[0], 0);
}

TEST_F(MixerTest, StereoBlendsTwoFifthsOfTheOtherSide) {
    player.stereo = true;
    mix_stretch(0, 8);  // a left channel
    const int left = dma_ring[0] - 128;
    const int right = dma_ring[1] - 128;
    EXPECT_EQ(dma_ring[0], clip_table[1024 + ((5 * 127) >> 2)]);
    EXPECT_EQ(dma_ring[1], clip_table[1024 + ((2 * 127) >> 2)]);
    EXPECT_NEAR(static_cast<double>(right) / left, 0.4, 0.02);
    EXPECT_EQ(dma_ring[6], dma_ring[0]);
    EXPECT_EQ(dma_ring[7], dma_ring[1]);

    play(0xFF, 1000);
    ch0.right_side = true;
    mix_stretch(0, 8);
    EXPECT_EQ(dma_ring[0] - 128, right);
    EXPECT_EQ(dma_ring[1] - 128, left);
}

TEST_F(MixerTest, AnUnloopedSampleIsReadUpTo127PastItsEnd) {
    play(0xFF, 156);
    mix_stretch(0, 400);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(dma_ring[i], i <= 283 ? 175 : 128) << i;
    EXPECT_FALSE(ch0.active);

    // A run that stops short of the end leaves the channel playing;
    // one that reaches the end ends it.
    play(0xFF, 156);
    mix_stretch(0, 100);
    EXPECT_TRUE(ch0.active);
    EXPECT_EQ(ch0.position, 100u);
    mix_stretch(0, 100);
    EXPECT_FALSE(ch0.active);
    // More than 128 past the end: ended before a byte is read.
    play(0xFF, 156);
    ch0.position = 156 + 129;
    mix_stretch(0, 4);
    EXPECT_FALSE(ch0.active);
    EXPECT_EQ(dma_ring[0], 128);
}

TEST_F(MixerTest, ALoopWrapsBackIntoTheLoop) {
    play(0xFF, 3000);
    ch0.loop_begin = 100;
    ch0.loop_end = 2000;
    ch0.position = 1997;
    mix_stretch(0, 8);  // 2005 after the run
    EXPECT_TRUE(ch0.active);
    EXPECT_EQ(ch0.position, 105u);

    play(0xFF, 3000);
    ch0.loop_begin = 100;
    ch0.loop_end = 2000;
    ch0.position = 1995;
    ch0.sample_step = 100;  // a run of 1 to 2095 -> 195, then 7 more steps
    mix_stretch(0, 8);
    EXPECT_TRUE(ch0.active);
    EXPECT_EQ(ch0.position, 895u);

    // A loop whose begin is not below its end ends the sample.
    play(0xFF, 3000);
    ch0.loop_begin = ch0.loop_end = 2000;
    ch0.position = 1995;
    mix_stretch(0, 8);
    EXPECT_FALSE(ch0.active);
}

TEST_F(MixerTest, TicksFallOnTheExactFrame) {
    // 444 frames per tick, the next tick 100 frames away; each tick slides
    // the volume down by 15, so the output shows where the ticks fell.
    song.samples_per_tick = 444;
    song.samples_until_tick = 100;
    ch0.command = cmd_volume_slide;
    ch0.volume_slide_memory = 0x0F;
    song.first_tick = false;
    mix_stretch(0, 740);
    const uint8_t at64 = clip_table[1024 + volume_table[64][0xFF]];
    const uint8_t at49 = clip_table[1024 + volume_table[49][0xFF]];
    const uint8_t at34 = clip_table[1024 + volume_table[34][0xFF]];
    ASSERT_NE(at64, at49);
    ASSERT_NE(at49, at34);
    for (int i = 0; i < 740; ++i) ASSERT_EQ(dma_ring[i], i < 100 ? at64 : i < 544 ? at49 : at34) << i;
    EXPECT_EQ(song.samples_until_tick, 248u);
    EXPECT_EQ(song.tick_countdown, 998u);

    // A stretch that ends on the tick leaves 0; the tick runs at the next stretch's start.
    song.samples_until_tick = 8;
    mix_stretch(0, 8);
    EXPECT_EQ(song.samples_until_tick, 0u);
    EXPECT_EQ(song.tick_countdown, 998u);
    mix_stretch(0, 4);
    EXPECT_EQ(song.tick_countdown, 997u);
    EXPECT_EQ(song.samples_until_tick, 440u);
}

TEST_F(MixerTest, AChannelThatIsNotEnabledIsNotMixedAndGoesInactive) {
    ch0.enabled = false;
    mix_stretch(0, 8);
    EXPECT_EQ(dma_ring[0], 128);
    EXPECT_FALSE(ch0.active);
}

TEST_F(MixerTest, ReadingPastTheImageGivesSilence) {
    // A module whose only sample ends at the end of the file (no tail).
    test::S3mModule m;
    m.instruments.resize(1);
    m.instruments[0].data.assign(300, 0xF0);
    m.instruments[0].tail = false;
    m.patterns[0].rows[0].push_back({0, 0x40, 1, -1, 0, 0});
    std::vector<uint8_t> image = test::write_s3m(m);
    ASSERT_TRUE(player_load_module(image.data(), image.size()));
    channel_count = 1;
    read_row();
    ASSERT_TRUE(ch0.active);
    ch0.sample_step = 1;  // read byte by byte
    ch0.sample_step_fraction = 0;
    song.samples_until_tick = 100000;
    mix_stretch(0, 500);
    const uint8_t loud = clip_table[1024 + volume_table[64][0xF0]];
    for (int i = 0; i < 500; ++i) ASSERT_EQ(dma_ring[i], i < 300 ? loud : 128) << i;

    // A loop end far beyond the image: every read past it is silence.
    find_pattern(0);
    read_row();
    ch0.loop_begin = 0;
    ch0.loop_end = 60000;
    ch0.sample_step = 1000;
    song.samples_until_tick = 100000;
    mix_stretch(0, 8);
    EXPECT_EQ(dma_ring[0], loud);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(dma_ring[i], 128) << i;
}

TEST_F(MixerTest, StepsFromPeriods) {
    sb_set_step(0, 1712);
    EXPECT_EQ(ch0.sample_step, 0u);
    EXPECT_EQ(ch0.sample_step_fraction, 1616362680u);
    sb_set_step(0, 508);  // f = 28183
    EXPECT_EQ(ch0.sample_step, 1u);
    EXPECT_EQ(ch0.sample_step_fraction, static_cast<uint32_t>((uint64_t{28183 - 22222} << 32) / 22222));
    sb_set_step(0, 0);  // counts as 1
    EXPECT_EQ(ch0.sample_step, 14317456u / 22222);
}

TEST_F(MixerTest, RefillMixesTheStretchBehindThePlayPosition) {
    struct Case {
        uint32_t filled, position;
        std::vector<std::pair<uint32_t, uint32_t>> mixed;  // [from, to)
    };
    const Case cases[] = {
        {600, 1000, {{600, 1000}}},
        {600, 1003, {{600, 1000}}},
        {3800, 100, {{3800, 4096}, {0, 100}}},
        {3800, 0, {{3800, 4096}}},
        {600, 601, {}},
    };
    ch0.active = false;
    for (const Case& c : cases) {
        std::fill(dma_ring, dma_ring + ring_size, 0);
        ring_filled_to = c.filled;
        refill_ring(c.position);
        EXPECT_EQ(ring_filled_to, c.position & 0xFFC);
        for (uint32_t i = 0; i < ring_size; ++i) {
            bool inside = false;
            for (auto [from, to] : c.mixed) inside |= i >= from && i < to;
            ASSERT_EQ(dma_ring[i], inside ? 128 : 0) << c.filled << "->" << c.position << " at " << i;
        }
    }
}

}  // namespace
}  // namespace ag::music
