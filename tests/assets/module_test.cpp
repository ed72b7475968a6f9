// SPDX-License-Identifier: MIT
// The embedded music module, parsed from its bytes: header, channel map, order
// list, instruments, sample tails and what the patterns may contain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "embedded_data.h"
#include "runtime/timeline.h"

namespace ag {
namespace {

// Every test reads the module through these two functions. The readers below index the bytes
// directly, so the tests first check offsets against mod_size() before reading fields.
const uint8_t* mod() { return embedded::module; }
size_t mod_size() { return embedded::module_size; }

unsigned u8(size_t at) { return mod()[at]; }
// Values are little-endian: the low byte comes first. For example, the bytes 0x10 0x01 read as
// 0x0110. u32 joins two such halves, with the low half first.
unsigned u16(size_t at) { return mod()[at] | mod()[at + 1] << 8; }
uint32_t u32(size_t at) { return u16(at) | uint32_t(u16(at + 2)) << 16; }

// These are the counts the header must hold, which HeaderFields checks. The order list starts at
// 0x60, and the instrument pointers follow it directly. With 42 orders they start at 0x8A, and at
// two bytes each the pattern pointers start at 0x9A.
constexpr unsigned ord_num = 42, ins_num = 8, pat_num = 16;
constexpr size_t orders_at = 0x60;
constexpr size_t ins_ptrs_at = orders_at + ord_num;
constexpr size_t pat_ptrs_at = ins_ptrs_at + 2 * ins_num;

// Pointers are stored in 16-byte units, so a stored 5 means byte 80. sample_at reads only the 16
// bits at header offset 0x0E. The instrument test requires the byte at 0x0D to be zero, so those
// 16 bits hold the whole pointer.
size_t instrument_at(int i) { return size_t(u16(ins_ptrs_at + 2 * i)) * 16; }
size_t pattern_at(int p) { return size_t(u16(pat_ptrs_at + 2 * p)) * 16; }
size_t sample_at(int i) { return size_t(u16(instrument_at(i) + 0x0E)) * 16; }
uint32_t sample_length(int i) { return u32(instrument_at(i) + 0x10); }

// One unpacked cell of a pattern. The three flags say which groups of values were present, and the
// values of absent groups stay 0.
struct Entry {
    int row, channel;
    bool has_note, has_volume, has_command;
    unsigned note, instrument, volume, command, info;
};

// Unpacks one pattern; stops the test with a failure when the data runs past the
// module or past its stored packed length.
std::vector<Entry> unpack(int p, size_t* end_out = nullptr) {
    std::vector<Entry> entries;
    // A pattern's first two bytes hold its packed length, which is compared at the end of the
    // walk. The cell data starts after them.
    const size_t start = pattern_at(p);
    EXPECT_LT(start + 2, mod_size());
    size_t at = start + 2;
    // Every pattern has 64 rows. Each row is a run of entries ended by a zero byte, so an empty
    // row costs one byte.
    for (int row = 0; row < 64; ++row) {
        for (;;) {
            if (at >= mod_size()) {
                ADD_FAILURE() << "pattern " << p << " runs past the module";
                return entries;
            }
            // In the control byte, the low five bits give the channel. 0x20 means a note and an
            // instrument follow, 0x40 a volume, and 0x80 a command and its info, read in that
            // order. For example, 0x61 is channel 1 with a note and a volume.
            const unsigned what = u8(at++);
            if (what == 0) break;
            Entry e{row, int(what & 31), (what & 0x20) != 0, (what & 0x40) != 0, (what & 0x80) != 0,
                    0, 0, 0, 0, 0};
            if (e.has_note) { e.note = u8(at); e.instrument = u8(at + 1); at += 2; }
            if (e.has_volume) e.volume = u8(at++);
            if (e.has_command) { e.command = u8(at); e.info = u8(at + 1); at += 2; }
            entries.push_back(e);
        }
    }
    // The count includes the two length bytes, because `at` is measured from `start`.
    EXPECT_LE(at - start, u16(start)) << "pattern " << p << " is longer than its packed length";
    // The first byte after this pattern is returned so that callers can find where the pattern
    // data ends.
    if (end_out) *end_out = at;
    return entries;
}

TEST(ModuleTest, HeaderFields) {
    // This checks that the module reaches past every field below, including the four-byte
    // signature at 0x2C, before any of them are read.
    ASSERT_GT(mod_size(), 0x60u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mod() + 0x2C), 4), "SCRM");
    struct Field { const char* name; size_t at; int size; uint32_t value; };
    const Field fields[] = {
        {"type", 0x1D, 1, 16},         {"OrdNum", 0x20, 2, ord_num},  {"InsNum", 0x22, 2, ins_num},
        {"PatNum", 0x24, 2, pat_num},  {"Flags", 0x26, 2, 0x110},     {"Cwt/v", 0x28, 2, 0x1300},
        {"Ffi", 0x2A, 2, 2},           {"global volume", 0x30, 1, 64}, {"IS", 0x31, 1, 6},
        {"IT", 0x32, 1, 125},          {"master volume", 0x33, 1, 0xB0},
        {"default pan", 0x35, 1, 0xFC},
    };
    // Each field is read as one or two bytes according to its size, then compared with the
    // expected count or value.
    for (const Field& f : fields)
        EXPECT_EQ(f.size == 1 ? u8(f.at) : u16(f.at), f.value) << f.name;
}

TEST(ModuleTest, ChannelSettingsAndOrderList) {
    const uint8_t used[8] = {0x00, 0x09, 0x0A, 0x03, 0x04, 0x0D, 0x0E, 0x07};
    // Only the first eight of the 32 channel bytes carry settings. All later channels must hold
    // 0xFF.
    for (int c = 0; c < 32; ++c) EXPECT_EQ(u8(0x40 + c), c < 8 ? used[c] : 0xFFu) << "channel " << c;

    const uint8_t order[ord_num] = {13, 14, 15, 0, 0, 1, 1, 0, 0, 1, 2, 3, 3, 4, 4, 3, 3, 4, 5, 6, 7,
                                    7,  7,  7,  7, 8, 9, 10, 11, 12, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 255};
    // The tempo walk in PatternChangesMeetPhaseChanges stops before the last of these entries.
    for (unsigned i = 0; i < ord_num; ++i) EXPECT_EQ(u8(orders_at + i), order[i]) << "order " << i;
}

TEST(ModuleTest, InstrumentsAreUnloopedEightBitSamples) {
    const uint32_t lengths[ins_num] = {5930, 2870, 2010, 1788, 1544, 1292, 156, 1338};
    for (unsigned i = 0; i < ins_num; ++i) {
        SCOPED_TRACE("instrument " + std::to_string(i + 1));
        const size_t h = instrument_at(i);
        // The header is read up to its signature at 0x4C..0x4F, so all of it must lie inside the
        // module.
        ASSERT_LE(h + 0x50, mod_size());
        EXPECT_EQ(u8(h), 1u) << "sampled instrument";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(mod() + h + 0x4C), 4), "SCRS");
        EXPECT_EQ(u8(h + 0x0D), 0u) << "MemSeg high byte";
        EXPECT_EQ(sample_length(i), lengths[i]);
        // The first instrument alone has a default volume of 16.
        EXPECT_EQ(u8(h + 0x1C), i == 0 ? 16u : 64u) << "default volume";
        EXPECT_EQ(u8(h + 0x1E), 0u) << "packing";
        EXPECT_EQ(u8(h + 0x1F), 0u) << "flags: no loop, mono, 8-bit";
        EXPECT_EQ(u32(h + 0x14), 0u) << "loop begin";
        EXPECT_EQ(u32(h + 0x18), 0u) << "loop end";
        EXPECT_EQ(u32(h + 0x20), 8363u) << "C2Spd";
    }
}

// This test finds where the farthest pattern ends, whatever order the patterns are stored in. The
// samples must then follow in instrument order, each at or after the previous sample's end plus
// its 512-byte tail.
TEST(ModuleTest, SamplesFollowThePatternsInOrderWithTheirTails) {
    size_t patterns_end = 0;
    for (unsigned p = 0; p < pat_num; ++p) {
        size_t end = 0;
        unpack(p, &end);
        patterns_end = std::max(patterns_end, end);
    }
    size_t previous_end = patterns_end;
    for (unsigned i = 0; i < ins_num; ++i) {
        SCOPED_TRACE("sample " + std::to_string(i + 1));
        const size_t at = sample_at(i);
        const size_t len = sample_length(i);
        EXPECT_GE(at, previous_end) << "behind the patterns and the previous sample's tail";
        // Gap bytes are checked only from the second sample on, so the padding between the
        // patterns and the first sample is not constrained.
        for (size_t k = previous_end; k < at && i > 0; ++k)
            ASSERT_EQ(u8(k), 0x80u) << "gap before the sample at offset " << k;
        ASSERT_LE(at + len + 512, mod_size());
        // The tail: the last byte again, then 4 closer to silence per byte, never past it.
        int expect = u8(at + len - 1);
        for (size_t k = 0; k < 512; ++k) {
            ASSERT_EQ(int(u8(at + len + k)), expect) << "tail byte " << k;
            // Worked example: if the last byte is 0x8A, the tail runs 0x8A, 0x86, 0x82, 0x80 and
            // then stays 0x80. A byte below 0x80 climbs the same way.
            expect = expect > 0x80 ? std::max(0x80, expect - 4) : std::min(0x80, expect + 4);
        }
        previous_end = at + len + 512;
    }
    // Everything after the last tail, up to the end of the module, must be silence.
    for (size_t k = previous_end; k < mod_size(); ++k) ASSERT_EQ(u8(k), 0x80u) << "after the last tail";
}

// Clean samples: silent first and last bytes (no click when a note starts or runs
// out), no DC offset, and the 8-bit range used well.
TEST(ModuleTest, SamplesAreClean) {
    for (unsigned i = 0; i < ins_num; ++i) {
        SCOPED_TRACE("sample " + std::to_string(i + 1));
        const uint8_t* s = mod() + sample_at(i);
        const size_t len = sample_length(i);
        EXPECT_EQ(s[0], 0x80);
        EXPECT_EQ(s[len - 1], 0x80);
        long sum = 0;
        int peak = 0;
        for (size_t k = 0; k < len; ++k) {
            // Samples are unsigned bytes with 0x80 as silence, so subtracting 128 gives the signed
            // level.
            sum += s[k] - 128;
            peak = std::max(peak, std::abs(s[k] - 128));
        }
        // The mean level must lie within one step of silence, and the peak must reach at least 110
        // of the possible 128.
        EXPECT_LT(std::abs(double(sum) / double(len)), 1.0) << "mean offset from silence";
        EXPECT_GE(peak, 110) << "peak";
    }
}

TEST(ModuleTest, PatternsUseOnlyTheFourChannelsNotesAndCommandsOfTheSong) {
    std::set<unsigned> offsets;  // the sample offsets (O) that start a note
    for (unsigned p = 0; p < pat_num; ++p) {
        for (const Entry& e : unpack(p)) {
            SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(e.row));
            // Only channels 0..3 may hold data.
            EXPECT_LE(e.channel, 3);
            if (e.has_note) {
                // The high nibble of a note is the octave and the low nibble the semitone, so 0x59
                // is octave 5, semitone 9. Low nibbles 12..15 are refused below.
                EXPECT_GE(e.note, 0x30u) << "below C-3";
                EXPECT_LE(e.note, 0x59u) << "above A-5 or note off";
                EXPECT_LE(e.note & 15, 11u);
                EXPECT_GE(e.instrument, 1u);
                EXPECT_LE(e.instrument, ins_num);
            }
            if (e.has_volume) {
                EXPECT_LE(e.volume, 64u);
            }
            if (!e.has_command) continue;
            // Commands are numbered by letter, as the messages show: 1 is A, 3 is C and 15 is O.
            // Any other command fails the test.
            switch (e.command) {
                case 1: EXPECT_TRUE(e.info == 3 || e.info == 6) << "A" << e.info; break;
                case 3: EXPECT_EQ(e.info, 0u) << "C"; break;
                case 15:
                    EXPECT_TRUE(e.info >= 1 && e.info <= 11) << "O" << e.info;
                    if (e.has_note) {
                        offsets.insert(e.info);
                        // The instrument numbers are 1-based. An offset of O11 starts 2816 bytes
                        // in, so it fits a sample of 2870 bytes but not one of 2010.
                        EXPECT_LT(e.info * 256u, sample_length(int(e.instrument) - 1))
                            << "O" << e.info << " starts past the end of instrument " << e.instrument;
                    }
                    break;
                default: ADD_FAILURE() << "command " << e.command;
            }
        }
    }
    // The tune starts notes from sample offsets, with several offsets.
    EXPECT_GE(offsets.size(), 3u) << "distinct O offsets on notes";
}

// Ticks of 20 ms (tempo 125) that one pass of a pattern lasts, given the speed it
// starts with; `speed` is left as the pattern leaves it.
int pattern_ticks(int p, int& speed) {
    const std::vector<Entry> entries = unpack(p);
    int ticks = 0;
    // A speed command on a row takes effect for that same row, because it is read before the row's
    // ticks are added. A break command stops the pass after its own row. For example, at speed 6
    // with a break on row 15, the pass lasts 16 × 6 = 96 ticks.
    for (int row = 0; row < 64; ++row) {
        bool brk = false;
        for (const Entry& e : entries) {
            if (e.row != row || !e.has_command) continue;
            if (e.command == 1) speed = int(e.info);
            if (e.command == 3) brk = true;
        }
        ticks += speed;
        if (brk) break;
    }
    return ticks;
}

// The song outlasts the show, and every change to another pattern in the first 31
// orders (the music written against the timeline) comes within a quarter of a
// second of a change of phase.
TEST(ModuleTest, PatternChangesMeetPhaseChanges) {
    // The starting speed is the header byte at 0x31, and `speed` carries over from one pattern to
    // the next.
    int speed = int(u8(0x31));
    long tick = 0;
    // The last order entry is never played.
    for (unsigned i = 0; i + 1 < ord_num; ++i) {
        const int p = int(u8(orders_at + i));
        // Only orders 1..30 whose pattern differs from the previous order's pattern are checked.
        if (i > 0 && i <= 30 && p != int(u8(orders_at + i - 1))) {
            // Ticks run at 50 per second here, while the timeline's phase table counts 30 per
            // second.
            const double seconds = double(tick) / 50.0;
            double nearest = 1e9;
            // Phase k starts at phase_start_table[k - 1], so phase 1 is never compared.
            for (int k = 1; k < phase_count; ++k) {
                const double phase_seconds = double(phase_start_table[k - 1]) / 30.0;
                nearest = std::min(nearest, std::abs(seconds - phase_seconds));
            }
            EXPECT_LE(nearest, 0.25) << "order " << i << " (pattern " << p << ") at " << seconds << " s";
        }
        tick += pattern_ticks(p, speed);
    }
    // The whole walked song, in seconds, must be at least as long as the show.
    EXPECT_GE(double(tick) / 50.0, double(show_end_tick) / 30.0);
}

}  // namespace
}  // namespace ag
