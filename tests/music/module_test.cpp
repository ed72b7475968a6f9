// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "music/state.h"
#include "tests/music/s3m_writer.h"

namespace ag::music {
namespace {

using test::S3mEntry;
using test::S3mModule;
using test::S3mPattern;
using test::write_s3m;

// Every test starts from reset_music; load keeps the image in the fixture because the loaded song
// points into it (instrument data is checked against image addresses).
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { reset_music(); }

    // Loads an image, keeping it alive in the fixture.
    bool load(const S3mModule& m) {
        // write_s3m reports each pattern's file offset; the song's pattern_offset points 2 bytes
        // past it, behind the pattern's length word.
        image = write_s3m(m, &pattern_offsets);
        return player_load_module(image.data(), image.size());
    }

    std::vector<uint8_t> image;
    std::vector<uint32_t> pattern_offsets;
};

// Makes count patterns with the default (empty) rows and the given order list.
S3mModule with_patterns(int count, std::vector<uint8_t> orders) {
    S3mModule m;
    m.patterns.assign(count, S3mPattern{});
    m.orders = std::move(orders);
    return m;
}

TEST_F(ModuleTest, OrderSearchFindsTheFirstPatternAfterSkipMarkers) {
    // Orders FE FE 2 1 FF: the search passes over both 0xFE markers and stops at index 2, so
    // next_order is 3, one past the order it took.
    ASSERT_TRUE(load(with_patterns(3, {0xFE, 0xFE, 2, 1, 0xFF})));
    EXPECT_EQ(song.pattern_offset, pattern_offsets[2] + 2);
    EXPECT_EQ(song.next_order, 3u);
    EXPECT_EQ(song.row, 0);
    // Position before any row: (first pattern's order index) * 64 - 1.
    EXPECT_EQ(player_get_position(), 2 * 64 - 1);
}

TEST_F(ModuleTest, OrderSearchWrapsAtTheEndMarkerAndAfterTheLastPattern) {
    ASSERT_TRUE(load(with_patterns(2, {1, 0, 0xFF})));
    // From index 2 (the end marker) the search restarts at index 0.
    ASSERT_TRUE(find_pattern(2));
    // Restarting at index 0 finds pattern 1, so next_order becomes 1.
    EXPECT_EQ(song.pattern_offset, pattern_offsets[1] + 2);
    EXPECT_EQ(song.next_order, 1u);
    // Past the order list counts as the end marker as well.
    ASSERT_TRUE(find_pattern(200));
    // An index of 200, far past the 3-entry list, restarts the search just as the 0xFF marker
    // does.
    EXPECT_EQ(song.next_order, 1u);

    // Playing through both patterns: 128 rows later the song is back at order 0.
    find_pattern(0);
    // 128 rows are the two 64-row patterns; after the 0xFF marker the song has wrapped to order 0
    // again.
    for (int r = 0; r < 128; ++r) read_row();
    EXPECT_EQ(song.next_order, 1u);
    EXPECT_EQ(song.pattern_offset, pattern_offsets[1] + 2);
}

TEST_F(ModuleTest, AnOrderListWithoutAPatternFailsToLoad) {
    // In FE FF 0 the end marker comes before the 0, so the order after it is never reached and no
    // pattern is found.
    EXPECT_FALSE(load(with_patterns(1, {0xFE, 0xFF, 0})));
    EXPECT_NE(check_module(image.data(), image.size()).find("names no pattern"), std::string::npos);
    // The order search itself reports it, for the loader and for player_set_order.
    EXPECT_FALSE(prepare_module(image.data(), image.size()));
    // Starting from order 0 or from order 1, the search runs into the marker without meeting a
    // pattern.
    EXPECT_FALSE(player_set_order(0));
    EXPECT_FALSE(player_set_order(1));
}

TEST_F(ModuleTest, ChannelMapCountsSettingsThatAreNotFF) {
    S3mModule m;
    m.channels.fill(0xFF);
    m.channels[0] = 0x05;
    m.channels[1] = 0xFF;
    m.channels[2] = 0x0A;
    m.channels[3] = 0x83;
    channels[1].right_side = true;  // left as it was by a skipped setting
    ASSERT_TRUE(load(m));
    // 0x05, 0x0A and 0x83 are not 0xFF, so the count is 3 even though 0x83 stays disabled.
    EXPECT_EQ(channel_count, 3);
    EXPECT_TRUE(channels[0].enabled);
    EXPECT_FALSE(channels[0].right_side);
    EXPECT_FALSE(channels[1].enabled);
    // A 0xFF setting leaves the channel's side untouched, which is why the value set before
    // loading survives.
    EXPECT_TRUE(channels[1].right_side);
    EXPECT_TRUE(channels[2].enabled);
    // The side is set per setting: 0x05 gives left and 0x0A gives right.
    EXPECT_TRUE(channels[2].right_side);
    EXPECT_FALSE(channels[3].enabled);  // counted, not enabled
    EXPECT_FALSE(channels[3].right_side);
}

TEST_F(ModuleTest, HeaderValuesAndUnloopedLoopWordsAreCleared) {
    S3mModule m;
    m.speed = 3;
    m.tempo = 150;
    m.instruments.resize(2);
    m.instruments[0].data.assign(3000, 0x90);
    m.instruments[0].loop_begin = 0x20064;  // high words survive
    m.instruments[0].loop_end = 0x307D0;
    m.instruments[0].c2spd = 16726;
    m.instruments[1].data.assign(3000, 0x90);
    m.instruments[1].loop = true;
    m.instruments[1].loop_begin = 100;
    m.instruments[1].loop_end = 2000;
    ASSERT_TRUE(load(m));
    EXPECT_EQ(song.speed, 3u);
    // Header tempo 150 becomes 60 ticks per second.
    EXPECT_EQ(song.tick_rate, 60u);
    EXPECT_EQ(c2spd_table[0], 16726);
    // Instrument 2 sets no c2spd and reads 8363; the entry at index 2, past the module's two
    // instruments, reads the same.
    EXPECT_EQ(c2spd_table[1], 8363);
    EXPECT_EQ(c2spd_table[2], 8363);

    InstrumentSample unlooped = instrument_sample(0);
    // Without the loop flag only the low 16 bits are cleared: 0x20064 becomes 0x20000 and 0x307D0
    // becomes 0x30000.
    EXPECT_EQ(unlooped.loop_begin, 0x20000u);
    EXPECT_EQ(unlooped.loop_end, 0x30000u);
    EXPECT_EQ(unlooped.length, 3000u);
    // With the writer's tail, the readable limit runs 512 bytes past the sample length.
    EXPECT_EQ(unlooped.limit, 3000u + 512u);
    InstrumentSample looped = instrument_sample(1);
    EXPECT_EQ(looped.loop_begin, 100u);
    EXPECT_EQ(looped.loop_end, 2000u);
    // An instrument the module does not have is an empty sample.
    EXPECT_EQ(instrument_sample(5).limit, 0u);
}

// A bad image and the words its error line must contain.
struct BadModule {
    const char* name;
    // Edits a copy of the good image, given that image's pattern offsets.
    void (*spoil)(std::vector<uint8_t>& image, const std::vector<uint32_t>& patterns);
    const char* message;
};

// Little-endian, low byte first; any bits above 16 are dropped.
void put16(std::vector<uint8_t>& v, std::size_t at, uint32_t value) {
    v[at] = static_cast<uint8_t>(value);
    v[at + 1] = static_cast<uint8_t>(value >> 8);
}

TEST_F(ModuleTest, CheckRejectsImagesThatPointOutsideThemselves) {
    // Orders 0, 0xFF; one instrument; one pattern: instrument table at 0x62,
    // pattern table at 0x64.
    S3mModule m;
    m.orders = {0, 0xFF};
    m.instruments.resize(1);
    m.instruments[0].data.assign(100, 0xA0);
    m.patterns[0].rows[0].push_back(S3mEntry{0, 0x40, 1, 32, 0, 0});
    std::vector<uint32_t> patterns;
    const std::vector<uint8_t> good = write_s3m(m, &patterns);
    // An empty string means the check accepts the image; every case below starts from this
    // accepted image.
    ASSERT_EQ(check_module(good.data(), good.size()), "");

    // 0x20 is the order count, 0x22 the instrument count and 0x32 the tempo byte; 0x62 and 0x64
    // are the parapointers named above.
    const BadModule cases[] = {
        {"short header", [](auto& v, auto&) { v.resize(0x50); }, "too short"},
        {"order count past the end", [](auto& v, auto&) { put16(v, 0x20, 60000); }, "run past the end"},
        {"too many instruments", [](auto& v, auto&) { put16(v, 0x22, 100); }, "at most 99"},
        {"tempo 2", [](auto& v, auto&) { v[0x32] = 2; }, "tempo 2"},
        {"pattern parapointer outside", [](auto& v, auto&) { put16(v, 0x64, 0xFFFF); }, "outside the file"},
        {"pattern cut short",
         [](auto& v, auto& p) { v.resize(p[0] + 20); },
         "runs past the end of the file in row"},
        {"instrument header outside", [](auto& v, auto&) { put16(v, 0x62, 0xFFFF); }, "header lies outside"},
    };
    for (const BadModule& c : cases) {
        std::vector<uint8_t> bad = good;
        c.spoil(bad, patterns);
        std::string why = check_module(bad.data(), bad.size());
        EXPECT_NE(why.find(c.message), std::string::npos) << c.name << ": got '" << why << "'";
        // Each refusal is reported as one line without a newline.
        EXPECT_EQ(why.find('\n'), std::string::npos) << c.name;
        // The loader refuses every image the check refuses.
        EXPECT_FALSE(player_load_module(bad.data(), bad.size())) << c.name;
    }
}

// What is not quite right but can be played safely: each kind is taken with
// one warning line, and plays as the other players play it.
TEST_F(ModuleTest, CheckTakesWhatCanBePlayedWithOneWarningPerKind) {
    // Two patterns, instruments 1 (sampled, 100 bytes) and 2; pattern 0 plays
    // instrument 1 on channel 0 and instrument 2 on channel 1.
    auto base = [] {
        // Neither note sets a volume, so the cases differ only in what change adds.
        S3mModule m;
        m.patterns.resize(2);
        m.orders = {0, 1, 0xFF};
        m.instruments.resize(2);
        m.instruments[0].data.assign(100, 0xA0);
        m.instruments[1].data.assign(100, 0xC0);
        m.patterns[0].rows[0].push_back(S3mEntry{0, 0x40, 1, -1, 0, 0});
        m.patterns[0].rows[0].push_back(S3mEntry{1, 0x40, 2, -1, 0, 0});
        return m;
    };
    struct Case {
        const char* name;
        void (*change)(S3mModule&);
        std::vector<const char*> warnings;  // words of each line, in order
    };
    const Case cases[] = {
        {"a good module", [](S3mModule&) {}, {}},
        {"no end marker", [](S3mModule& m) { m.orders = {0, 1}; }, {"no end marker"}},
        {"AdLib instruments",
         [](S3mModule& m) {
             // Types 2 and 7 are both taken as AdLib, and one line names both instruments, 2 and
             // 3.
             m.instruments[1].type = 2;
             m.instruments.push_back(m.instruments[1]);
             m.instruments.back().type = 7;
         },
         {"AdLib instruments, which have no sample, play as silence (instrument 2, 3)"}},
        {"notes naming instruments the file lacks",
         [](S3mModule& m) {
             // Two notes name instruments the file lacks (9 and 40); the line counts both but
             // names only the first.
             m.patterns[0].rows[0][1].instrument = 9;
             m.patterns[1].rows[5].push_back(S3mEntry{2, 0x50, 40, -1, 0, 0});
         },
         {"2 notes name instruments the file does not have (the first: instrument 9 in pattern 0, row 0)"}},
        {"orders naming patterns the file lacks",
         [](S3mModule& m) { m.orders = {0, 7, 1, 9, 7, 0xFF}; },
         {"the order list names patterns the file does not have (2 patterns in the file): they play as 64 empty "
          "rows (pattern 7, 9)"}},
        {"a pattern without data", [](S3mModule& m) { m.patterns[1].no_data = true; },
         {"patterns without data (parapointer 0) play as 64 empty rows (pattern 1)"}},
        {"initial speed 0", [](S3mModule& m) { m.speed = 0; }, {"initial speed 0 is taken as 6"}},
        {"unused channels before used ones",
         [](S3mModule& m) {
             // Four settings are not 0xFF, so only the first four slots play; index 6 (channel 7)
             // is lost, while index 4 (0x83) is not enabled and its loss goes unreported.
             m.channels.fill(0xFF);
             m.channels[1] = 0x00;
             m.channels[2] = 0x08;
             m.channels[4] = 0x83;  // not enabled: nothing is lost
             m.channels[6] = 0x01;
         },
         {"unused channels (setting 0xFF) before used ones: only channels 1 to 4 are played, channel 7 is not"}},
        {"commands the player does not play, one line per kind",
         [](S3mModule& m) {
             // Adds an entry on channel 3 that sets only a command and its info.
             auto command = [&m](int pattern, int row, uint8_t c, uint8_t info) {
                 m.patterns[pattern].rows[row].push_back(S3mEntry{3, -1, 0, -1, c, info});
             };
             command(0, 5, 22, 0x08);   // V08
             command(0, 6, 24, 0x80);   // X80
             command(0, 7, 19, 0x81);   // S81
             command(0, 8, 3, 0x05);    // C05
             command(1, 9, 22, 0x20);   // V20
             command(1, 10, 9, 0x11);   // I11
             command(1, 11, 18, 0x44);  // R44
             command(1, 12, 21, 0x44);  // U44
             command(1, 13, 19, 0x31);  // S31
             command(1, 14, 20, 0x10);  // T10
             command(1, 15, 30, 0x01);  // not a command of the format
             command(1, 16, 3, 0x00);   // C00: played
             command(1, 17, 19, 0x00);  // S00: takes the last value, played as that
             command(1, 18, 1, 0x00);   // A00: ignored as every player does, no line
         },
         {"the row of a pattern break (C with a value) is not played: the next pattern starts at row 0 "
          "(pattern 0, row 8)",
          "command I (tremor) is not played: ignored (pattern 1, row 10)",
          "command R (tremolo) is not played: ignored (pattern 1, row 11)",
          "command S3x (vibrato waveform) is not played: ignored (pattern 1, row 13)",
          "command S8x (panning) is not played: ignored (pattern 0, row 7)",
          "command T below 33 (tempo slide) is not played: ignored (pattern 1, row 14)",
          "command U (fine vibrato) is not played: ignored (pattern 1, row 12)",
          "command V (global volume) is not played: ignored (2 times, the first in pattern 0, row 5)",
          "command X (panning) is not played: ignored (pattern 0, row 6)",
          "command bytes above 26 (not commands of the format) are ignored (pattern 1, row 15)"}},
        {"every kind at once",
         [](S3mModule& m) {
             m.orders = {0, 1};
             m.instruments[0].type = 2;
             m.patterns[0].rows[0][1].instrument = 3;
         },
         {"no end marker", "1 note names an instrument the file does not have (instrument 3", "AdLib instruments"}},
    };
    // Each case starts from a fresh base, so its change is the only difference.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S3mModule m = base();
        c.change(m);
        image = write_s3m(m, &pattern_offsets);
        std::vector<std::string> warnings;
        ASSERT_EQ(check_module(image.data(), image.size(), &warnings), "");
        // The count must match exactly, so a kind found twice still makes one line (V08 and V20
        // share a line).
        ASSERT_EQ(warnings.size(), c.warnings.size());
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_NE(warnings[i].find(c.warnings[i]), std::string::npos) << warnings[i];
            EXPECT_EQ(warnings[i].find('\n'), std::string::npos);
        }
        EXPECT_TRUE(player_load_module(image.data(), image.size()));
        // The speed is the header's, except that 0 becomes 6.
        EXPECT_EQ(song.speed, m.speed ? m.speed : 6u);
    }
}

// The tolerated kinds as the player plays them.
TEST_F(ModuleTest, TakenOddsPlayAsSilenceOrWrapAround) {
    {
        SCOPED_TRACE("no end marker: after the last entry the song starts again at order 0");
        // Orders 1, 0 without an end marker: after 128 rows the song is back at order 0, which
        // plays pattern 1.
        ASSERT_TRUE(load(with_patterns(2, {1, 0})));
        find_pattern(0);
        for (int r = 0; r < 128; ++r) read_row();
        EXPECT_EQ(song.next_order, 1u);
        EXPECT_EQ(song.pattern_offset, pattern_offsets[1] + 2);
    }
    {
        SCOPED_TRACE("a pattern the file lacks, or one without data, is 64 rows of nothing");
        S3mModule m = with_patterns(2, {0, 5, 1, 0xFF});
        m.patterns[1].no_data = true;
        ASSERT_TRUE(load(m));
        find_pattern(0);
        EXPECT_EQ(song.pattern_offset, pattern_offsets[0] + 2);
        for (int r = 0; r < 64; ++r) read_row();
        // no_pattern_data is the offset the reader uses for the 64 empty rows of a pattern it
        // cannot read.
        EXPECT_EQ(song.pattern_offset, no_pattern_data) << "order 1 names pattern 5 of 2";
        for (int r = 0; r < 63; ++r) read_row();
        EXPECT_EQ(song.pattern_offset, no_pattern_data);
        // The row counter still advances through the empty pattern.
        EXPECT_EQ(song.row, 63);
        read_row();
        EXPECT_EQ(song.pattern_offset, no_pattern_data) << "order 2 names pattern 1, which has no data";
        EXPECT_EQ(song.next_order, 3u);
        for (int r = 0; r < 64; ++r) read_row();
        EXPECT_EQ(song.pattern_offset, pattern_offsets[0] + 2) << "the end marker: back to order 0";
    }
    {
        SCOPED_TRACE("an AdLib instrument is an instrument without a sample; its header is left as it is");
        S3mModule m;
        m.instruments.resize(1);
        m.instruments[0].type = 2;
        m.instruments[0].volume = 50;
        ASSERT_TRUE(load(m));
        const InstrumentSample s = instrument_sample(0);
        EXPECT_EQ(s.length, 0u);
        EXPECT_EQ(s.limit, 0u);
        EXPECT_EQ(s.loop_end, 0u);
        // Instrument 1's parapointer follows the two default orders at 0x62; times 16 it gives the
        // header's offset.
        const std::size_t h = std::size_t{read_u16(image.data() + 0x60 + 2)} * 16;
        // Byte 0x14 of the AdLib header keeps exactly what the writer put there.
        EXPECT_EQ(image[h + 0x14], 0xF1 - 16 * 4) << "the FM registers are not loop words to clear";
    }
    {
        SCOPED_TRACE("a sample cut short is readable up to the end of the file");
        S3mModule m;
        m.instruments.resize(1);
        m.instruments[0].data.assign(300, 0xF0);
        m.instruments[0].tail = false;
        image = write_s3m(m, &pattern_offsets);
        // Cutting 120 bytes off the end leaves 180 of the 300 sample bytes in the file.
        image.resize(image.size() - 120);
        std::vector<std::string> warnings;
        ASSERT_EQ(check_module(image.data(), image.size(), &warnings), "");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("cut short by the end of the file"), std::string::npos) << warnings[0];
        ASSERT_TRUE(player_load_module(image.data(), image.size()));
        EXPECT_EQ(instrument_sample(0).length, 300u);
        // The length stays 300 while the limit drops to 300 - 120 = 180, so the mixer reads
        // nothing past the file.
        EXPECT_EQ(instrument_sample(0).limit, 180u);
    }
}

TEST_F(ModuleTest, ASampleWithoutItsTailIsReadableOnlyUpToTheImageEnd) {
    S3mModule m;
    m.instruments.resize(1);
    m.instruments[0].data.assign(300, 0xF0);
    m.instruments[0].tail = false;
    ASSERT_TRUE(load(m));
    EXPECT_EQ(instrument_sample(0).limit, 300u);
    // With no tail, the sample data ends exactly at the last byte of the image.
    EXPECT_EQ(instrument_sample(0).data + 300, image.data() + image.size());
}

}  // namespace
}  // namespace ag::music

namespace ag::music {
namespace {

// Spoiled copies of a small module: whatever the check lets through must
// load and play (mixing runs every tick and row) without a stray read; the
// sanitizer build turns a stray read into a failure.
TEST(ModuleMutationTest, ImagesThatPassTheCheckPlaySafely) {
    test::S3mModule m;
    m.instruments.resize(2);
    m.instruments[0].data.assign(700, 0xC0);
    m.instruments[1].data.assign(200, 0x30);
    m.instruments[1].loop = true;
    m.instruments[1].loop_begin = 50;
    m.instruments[1].loop_end = 200;
    m.patterns.resize(2);
    m.orders = {0, 1, 0xFE, 0, 0xFF};
    for (int r = 0; r < 64; r += 2) {
        // Pattern 0 plays instrument 1 at volume 40 on channels 0 to 3, on notes 0x40 to 0x4B.
        m.patterns[0].rows[r].push_back({static_cast<uint8_t>(r % 4), 0x40 + r % 12, 1, 40, 0, 0});
        // Pattern 1 plays instrument 2 on channel 1 with commands 1 to 20 and varying info, so
        // many effects run.
        m.patterns[1].rows[r].push_back({1, 0x52, 2, -1, static_cast<uint8_t>(1 + r % 20), static_cast<uint8_t>(r * 7)});
    }
    const std::vector<uint8_t> good = test::write_s3m(m);
    // A fixed seed makes the 400 variants the same on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low 8 bits are dropped.
        return seed >> 8;
    };
    int accepted = 0;
    for (int variant = 0; variant < 400; ++variant) {
        reset_music();
        std::vector<uint8_t> image = good;
        // One to four random bytes are overwritten.
        int spoils = 1 + static_cast<int>(next() % 4);
        for (int s = 0; s < spoils; ++s) image[next() % image.size()] = static_cast<uint8_t>(next());
        // One variant in eight is also cut to a random shorter length, which can be 0.
        if (next() % 8 == 0) image.resize(next() % image.size());
        // The copy the player reads lives exactly as long as its size says.
        std::vector<uint8_t> exact(image);
        // Images the loader refuses are skipped; only accepted ones are played.
        if (!player_load_module(exact.data(), exact.size())) continue;
        ++accepted;
        // Speeds become 1 to 7, and never 0.
        song.speed = std::max<uint32_t>(song.speed % 8, 1);
        player.mix_rate = 22222;
        read_row();
        recompute_timing();
        // Forty full ring stretches run many ticks and rows through the mixer.
        for (int stretch = 0; stretch < 40; ++stretch) mix_stretch(0, ring_size);
    }
    // At least 51 of the 400 variants must load, so the playing part is actually exercised.
    EXPECT_GT(accepted, 50);
}

}  // namespace
}  // namespace ag::music
