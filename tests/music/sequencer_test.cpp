// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "music/backend.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "tests/music/s3m_writer.h"

namespace ag::music {
namespace {

using test::S3mEntry;
using test::S3mModule;
using Op = RecordingBackend::Op;

constexpr int c4 = 0x40;
constexpr int a5 = 0x59;

// Builds a module from entries per row of pattern 0 (orders: 0, 1, end;
// pattern 1 is empty), loads it with a recording back end, reads row 0.
class SequencerTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_music();
        module = S3mModule{};
        rec.clear();
        module.instruments.resize(2);
        module.instruments[0].data.assign(2000, 0xC0);
        module.instruments[0].volume = 40;
        module.instruments[1].data.assign(500, 0x40);
        module.instruments[1].volume = 20;
        module.patterns.resize(2);
        module.orders = {0, 1, 0xFF};
    }

    void row(int r, S3mEntry e) { module.patterns[0].rows[r].push_back(e); }

    void start() {
        image = test::write_s3m(module, &pattern_offsets);
        ASSERT_TRUE(player_load_module(image.data(), image.size()));
        set_active_backend(&rec);
        read_row();
        recompute_timing();
    }

    void ticks(int n) {
        for (int i = 0; i < n; ++i) sequencer_tick();
    }

    std::vector<uint32_t> pitches() const {
        std::vector<uint32_t> out;
        for (auto& e : rec.of(Op::update_pitch)) out.push_back(e.value);
        return out;
    }

    S3mModule module;
    std::vector<uint8_t> image;
    std::vector<uint32_t> pattern_offsets;
    RecordingBackend rec;
    Channel& ch0 = channels[0];
};

TEST(SequencerTables, PeriodsAndTables) {
    reset_music();
    EXPECT_EQ(note_period(0x40, 0), 1712u);
    EXPECT_EQ(note_period(0x30, 0), 3424u);
    EXPECT_EQ(note_period(0x59, 0), 508u);
    c2spd_table[3] = 16726;
    EXPECT_EQ(note_period(0x40, 3), 856u);
    c2spd_table[3] = 0;  // no division by zero
    EXPECT_EQ(note_period(0x40, 3), 0u);

    EXPECT_EQ(semitone_factor_table[0], 65535);
    EXPECT_EQ(semitone_factor_table[1], 61858);
    EXPECT_EQ(semitone_factor_table[2], 58386);
    EXPECT_EQ(semitone_factor_table[12], 32768);
    EXPECT_EQ(semitone_factor_table[15], 27554);
    const int sine[][2] = {{0, 0}, {1, 13}, {2, 25}, {3, 37}, {15, 127}, {16, 127},
                           {17, 127}, {32, 0}, {48, -128}, {63, -13}};
    for (auto [i, v] : sine) EXPECT_EQ(vibrato_sine_table[i], v) << i;
}

TEST_F(SequencerTest, ANoteSetsPeriodSampleAndVolumeAndRowsComeEverySpeedTicks) {
    row(0, {0, c4, 1, -1, 0, 0});
    row(1, {0, -1, 0, 50, 0, 0});
    start();
    EXPECT_TRUE(ch0.active);
    EXPECT_EQ(ch0.period, 1712u);
    EXPECT_EQ(ch0.portamento_target, 1712u);
    EXPECT_EQ(ch0.volume, 40);
    EXPECT_EQ(ch0.sample_length, 2000u);
    EXPECT_EQ(ch0.sample_step, 0u);  // C-4 at 22222
    EXPECT_EQ(ch0.sample_step_fraction, 1616362680u);
    EXPECT_EQ(ch0.gus_pending, pending_trigger | pending_volume);
    EXPECT_EQ(player_get_position(), 0);
    ticks(5);
    EXPECT_EQ(ch0.volume, 40);
    ticks(1);  // the sixth tick reads row 1
    EXPECT_EQ(ch0.volume, 50);
    EXPECT_EQ(player_get_position(), 1);
    EXPECT_EQ(rec.count(Op::row_update), 2u);
}

TEST_F(SequencerTest, AnInstrumentWithoutANoteChangesTheSampleButKeepsThePosition) {
    row(0, {0, c4, 1, -1, 0, 0});
    row(1, {0, 0xFF, 2, -1, 0, 0});
    start();
    ch0.position = 300;
    ticks(6);
    EXPECT_EQ(ch0.position, 300u);
    EXPECT_EQ(ch0.sample_length, 500u);
    EXPECT_EQ(ch0.volume, 20);
    EXPECT_EQ(ch0.period, 1712u);
}

TEST_F(SequencerTest, NoteOffStopsTheChannel) {
    row(0, {0, c4, 1, -1, 0, 0});
    row(1, {0, 0xFE, 0, -1, 0, 0});
    start();
    ticks(6);
    EXPECT_FALSE(ch0.active);
    EXPECT_TRUE(ch0.gus_pending & pending_stop);
}

// Volume slides: the volume after each tick of a row at speed 6, starting at 40.
struct SlideCase {
    uint8_t info;
    uint8_t memory_before;
    int row_volume;  // after the row is read
    int after[5];    // after ticks 1..5 of the row (tick 1 is the first tick)
};

TEST_F(SequencerTest, VolumeSlidesFollowTheirParameter) {
    const SlideCase cases[] = {
        {0x05, 0, 40, {40, 35, 30, 25, 20}},   // D05: five times by 5 over the row
        {0x0F, 0, 25, {25, 10, 0, 0, 0}},      // D0F: 15 at once, then 15 per tick
        {0xF3, 0, 40, {40, 37, 37, 37, 37}},   // DF3: 3 once, on the second tick
        {0x3F, 0, 40, {40, 43, 43, 43, 43}},   // D3F: +3 once
        {0x20, 0, 40, {40, 42, 44, 46, 48}},   // D20: +2 per tick
        {0x00, 0x05, 40, {40, 35, 30, 25, 20}},  // D00 repeats the last slide
    };
    for (const SlideCase& c : cases) {
        SetUp();
        row(0, {0, c4, 1, -1, 4, c.info});
        ch0.volume_slide_memory = c.memory_before;
        start();
        EXPECT_EQ(ch0.volume, c.row_volume) << std::hex << int(c.info);
        for (int t = 0; t < 5; ++t) {
            ticks(1);
            EXPECT_EQ(ch0.volume, c.after[t]) << std::hex << int(c.info) << " tick " << t + 1;
        }
    }
}

TEST_F(SequencerTest, SpeedOneCancelsOnceOnlySlides) {
    module.speed = 1;
    const uint8_t commands[][2] = {{4, 0xF3}, {4, 0x3F}, {5, 0xF1}, {5, 0xE1}, {6, 0xF1}, {6, 0xE1}};
    for (auto [command, info] : commands) {
        SetUp();
        module.speed = 1;
        row(0, {0, c4, 1, -1, command, info});
        for (int r = 1; r < 4; ++r) row(r, {0, -1, 0, -1, command, info});
        start();
        ticks(4);
        EXPECT_EQ(ch0.volume, 40) << int(command) << " " << int(info);
        EXPECT_EQ(ch0.period, 1712u) << int(command) << " " << int(info);
    }
}

TEST_F(SequencerTest, PortamentoDownAndUpMoveThePeriod) {
    row(0, {0, c4, 1, -1, 5, 0x02});  // E02: +8 per tick after the first
    row(1, {0, -1, 0, -1, 6, 0xF2});  // FF2: -8 once
    row(2, {0, -1, 0, -1, 6, 0xE2});  // FE2: -2 once
    start();
    ticks(6);
    EXPECT_EQ(ch0.period, 1712u + 5 * 8);
    ticks(6);
    EXPECT_EQ(ch0.period, 1712u + 5 * 8 - 8);
    ticks(6);
    EXPECT_EQ(ch0.period, 1712u + 5 * 8 - 8 - 2);
    EXPECT_EQ(pitches().back(), ch0.period);
}

TEST_F(SequencerTest, PortamentoUpToZeroStopsTheChannelAndKeepsThePeriod) {
    row(0, {0, 0x90, 1, -1, 6, 20});  // C-9: period 53; F14 takes 80 per tick
    start();
    ASSERT_EQ(ch0.period, 53u);
    ticks(1);
    EXPECT_TRUE(ch0.active);  // not on the first tick
    ticks(1);
    EXPECT_FALSE(ch0.active);
    EXPECT_EQ(ch0.period, 53u);
    EXPECT_EQ(rec.of(Op::ramp_volume).back().value, gus_volume_table[0]);
}

TEST_F(SequencerTest, PortamentoDownPastTheTopStopsTheChannel) {
    row(0, {0, c4, 1, -1, 5, 0x10});
    start();
    ch0.period = 0xFFFFFFF0u;
    ticks(2);
    EXPECT_FALSE(ch0.active);
    EXPECT_EQ(ch0.period, 0xFFFFFFF0u);
}

TEST_F(SequencerTest, ToneportamentoWithANoteSetsOnlyTheTargetAndMovesEveryTick) {
    row(0, {0, c4, 1, -1, 0, 0});
    row(1, {0, a5, 0, -1, 7, 0x40});  // G40: 256 per tick towards 508
    start();
    ch0.position = 777;
    ch0.gus_pending = 0;  // as the voice update after row 0 leaves it
    ticks(6);
    EXPECT_EQ(ch0.position, 777u);  // not restarted
    EXPECT_EQ(ch0.portamento_target, 508u);
    EXPECT_EQ(ch0.period, 1712u);
    EXPECT_FALSE(ch0.gus_pending & pending_trigger);
    ticks(1);  // G moves on the first tick as well
    EXPECT_EQ(ch0.period, 1712u - 256);
    ticks(4);
    EXPECT_EQ(ch0.period, 508u);  // stops at the target
}

TEST_F(SequencerTest, LSlidesTheVolumeAndPortamentoOnlyAfterTheFirstTick) {
    row(0, {0, c4, 1, -1, 0, 0});
    row(1, {0, a5, 0, -1, 7, 0x04});
    row(2, {0, -1, 0, -1, 12, 0x01});  // L01: -1 volume, then portamento
    start();
    ticks(12);
    uint32_t period = ch0.period;
    ASSERT_EQ(period, 1712u - 6 * 16);
    ticks(1);
    EXPECT_EQ(ch0.period, period);
    EXPECT_EQ(ch0.volume, 40);
    ticks(1);
    EXPECT_EQ(ch0.period, period - 16);
    EXPECT_EQ(ch0.volume, 39);
}

TEST_F(SequencerTest, VibratoParametersAndItsEnd) {
    row(0, {0, c4, 1, -1, 8, 0x37});
    row(1, {0, -1, 0, -1, 8, 0x50});  // new speed 5, depth 7 kept
    start();
    ticks(6);
    EXPECT_EQ(ch0.vibrato_param, 0x57);
    rec.clear();
    // Row 0 had 5 vibrato ticks at speed 3 (phase 15); row 1's second tick adds 5.
    ticks(2);
    EXPECT_EQ(ch0.vibrato_position, 20);
    EXPECT_EQ(pitches().back(), 1712u + ((vibrato_sine_table[20] * 7) >> 4));
    EXPECT_EQ(ch0.period, 1712u);
    ticks(4);  // row 2 has no vibrato: pitch back to the period, phase 0
    EXPECT_EQ(ch0.vibrato_position, 0);
    EXPECT_FALSE(ch0.vibrato_active);
    EXPECT_EQ(pitches().back(), 1712u);
}

TEST_F(SequencerTest, ArpeggioWithSpeedFourEndsRaised) {
    module.speed = 4;
    row(0, {0, c4, 1, -1, 10, 0x47});
    start();
    ticks(4);
    const uint32_t up4 = (1712u * semitone_factor_table[4]) >> 16;
    const uint32_t up7 = (1712u * semitone_factor_table[7]) >> 16;
    EXPECT_EQ(pitches(), (std::vector<uint32_t>{up4, up7, 1712u, up4}));
    EXPECT_EQ(ch0.period, 1712u);
}

TEST_F(SequencerTest, RetriggerRestartsAndChangesTheVolume) {
    row(0, {0, c4, 1, -1, 17, 0x83});
    start();
    ch0.position = 999;
    ticks(2);
    EXPECT_EQ(ch0.position, 999u);
    ticks(1);
    EXPECT_EQ(ch0.position, 0u);
    EXPECT_EQ(ch0.volume, 40);
    EXPECT_EQ(rec.count(Op::start_voice), 1u);

    SetUp();
    module.speed = 12;
    row(0, {0, c4, 1, -1, 17, 0xF2});
    start();
    ch0.volume = 20;
    const int from20[] = {20, 40, 40, 64, 64, 64};  // doubled every 2 ticks, held at 64
    for (int t = 0; t < 6; ++t) {
        ticks(1);
        EXPECT_EQ(ch0.volume, from20[t]) << "tick " << t + 1;
    }
}

TEST_F(SequencerTest, NoteCutAndPatternDelay) {
    row(0, {0, c4, 1, -1, 19, 0xC3});
    start();
    ticks(2);
    EXPECT_TRUE(ch0.active);
    ticks(1);
    EXPECT_FALSE(ch0.active);
    EXPECT_EQ(rec.of(Op::ramp_volume).back().value, note_cut_volume);

    SetUp();
    row(0, {0, c4, 1, -1, 19, 0xE2});
    start();
    ticks(17);
    EXPECT_EQ(song.row, 1);
    ticks(1);
    EXPECT_EQ(song.row, 2);
}

TEST_F(SequencerTest, NoteDelayStartsTheChannelLater) {
    row(0, {0, c4, 1, -1, 19, 0xD2});
    start();
    EXPECT_FALSE(ch0.active);
    EXPECT_EQ(ch0.gus_pending, 0);
    ticks(1);
    EXPECT_FALSE(ch0.active);
    ticks(1);
    EXPECT_TRUE(ch0.active);
    EXPECT_EQ(rec.of(Op::set_frequency).back().value, 1712u);
}

TEST_F(SequencerTest, PatternLoopPlaysRowsThreeTimes) {
    module.speed = 1;
    row(4, {1, -1, 0, -1, 19, 0xB0});
    row(7, {1, -1, 0, -1, 19, 0xB2});
    row(10, {1, -1, 0, -1, 19, 0xB2});  // no new start: does nothing
    for (int r = 0; r < 64; ++r) row(r, {2, -1, 0, r, 0, 0});  // channel 2's volume tells the row
    start();
    std::vector<int> rows_read{channels[2].volume};
    for (int i = 0; i < 20; ++i) {
        ticks(1);
        rows_read.push_back(channels[2].volume);
    }
    const std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(rows_read, expected);
    EXPECT_EQ(song.loop_state, 0);
}

TEST_F(SequencerTest, JumpsAndBreaks) {
    module.speed = 1;
    row(0, {0, -1, 0, -1, 2, 2});  // B02: the end marker: back to the first pattern
    start();
    ticks(1);
    EXPECT_EQ(song.next_order, 1u);
    EXPECT_EQ(song.row, 0);
    EXPECT_EQ(song.pattern_offset, pattern_offsets[0] + 2);

    SetUp();
    module.speed = 1;
    row(0, {0, -1, 0, -1, 3, 2});  // C02: next pattern, row 0
    start();
    EXPECT_EQ(song.next_order, 2u);
    EXPECT_EQ(song.pattern_offset, pattern_offsets[1] + 2);
    EXPECT_EQ(player_get_position(), 64 - 1);
}

TEST_F(SequencerTest, TempoAndSpeedCommands) {
    row(0, {0, -1, 0, -1, 20, 32});   // T32 ignored
    row(1, {0, -1, 0, -1, 20, 150});  // T150: 60 ticks per second
    row(2, {0, -1, 0, -1, 1, 3});     // A03
    start();
    EXPECT_EQ(song.tick_rate, 50u);
    EXPECT_EQ(rec.count(Op::tick_rate_changed), 0u);
    ticks(6);
    EXPECT_EQ(song.tick_rate, 60u);
    EXPECT_EQ(song.samples_per_tick, 22222u / 60);
    EXPECT_EQ(rec.count(Op::tick_rate_changed), 1u);
    ticks(6);
    EXPECT_EQ(song.speed, 3u);
    EXPECT_EQ(song.tick_countdown, 3u);
}

// A00 would set speed 0, and the tick countdown would then wrap (a row of
// 2^32 ticks, notes held for ever); other players ignore it, so does this one.
TEST_F(SequencerTest, SpeedZeroIsIgnored) {
    row(0, {0, c4, 1, -1, 1, 3});    // A03
    row(1, {0, -1, 0, -1, 1, 0});    // A00
    row(3, {0, -1, 0, -1, 4, 0x01});  // D01: the song goes on to this row
    start();
    EXPECT_EQ(song.speed, 3u);
    ticks(3);
    EXPECT_EQ(song.row, 2) << "row 1 (A00) was read";
    EXPECT_EQ(song.speed, 3u);
    EXPECT_EQ(song.tick_countdown, 3u);
    ticks(6);
    EXPECT_EQ(song.row, 4) << "rows keep coming every 3 ticks";
    EXPECT_EQ(ch0.command, cmd_volume_slide);
}

TEST_F(SequencerTest, SampleOffsetSetsThePosition) {
    row(0, {0, c4, 1, -1, 15, 5});
    start();
    EXPECT_EQ(ch0.position, 5u * 256);
}

}  // namespace
}  // namespace ag::music
