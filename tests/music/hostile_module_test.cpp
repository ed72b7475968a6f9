// SPDX-License-Identifier: MIT
// Modules built to attack the loader: an instrument header placed over
// structures the check has already walked (the order list, the pattern
// parapointers, a pattern's packed rows). Preparing the image must not change
// a byte of it, so what the check saw is what the sequencer reads; and the
// row reader itself never reads at or past the end of the image, whatever
// the offsets say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

void put16(std::vector<uint8_t>& v, std::size_t at, uint32_t value) {
    v[at] = static_cast<uint8_t>(value);
    v[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The packed rows of a pattern the writer placed at `start`: from behind its
// length word up to its last row's 0 byte.
struct RowData {
    uint32_t begin, end;
};
RowData row_data(const std::vector<uint8_t>& image, uint32_t start) {
    return {start + 2, start + read_u16(image.data() + start)};
}

// One hostile image and what must come of it.
struct Hostile {
    const char* name;
    std::vector<uint8_t> image;
    std::vector<RowData> patterns;  // the row data of every pattern the orders name
    std::vector<std::string> warnings;
};

// Shape 1a: instrument 1's header at 0x60, over the order list. Its loop
// words (0x74, 0x78) lie on orders 20, 21, 24 and 25, which name pattern 1;
// pattern 0, named by no order and therefore never checked, has a
// parapointer 1 MB past the end. Clearing the loop words of this "unlooped"
// instrument (its flags byte is order 31, a skip marker) would turn those
// orders into pattern 0.
Hostile header_over_orders() {
    S3mModule m;
    m.orders.assign(32, 0xFE);
    for (int i : {0, 20, 21, 24, 25}) m.orders[i] = 1;
    m.orders[30] = 0xFF;
    m.patterns.resize(2);
    m.patterns[0].no_data = true;
    m.patterns[1].rows[0].push_back(S3mEntry{0, -1, 0, 32, 0, 0});
    m.instruments.resize(1);
    m.instruments[0].data.assign(200, 0xC0);
    std::vector<uint32_t> offsets;
    Hostile h{"an instrument header over the order list", test::write_s3m(m, &offsets), {}, {}};
    put16(h.image, 0x60 + 32, 0x60 / 16);          // instrument 1's parapointer
    put16(h.image, 0x60 + 32 + 2, 0xFFFF);         // pattern 0: far outside
    h.patterns = {row_data(h.image, offsets[1])};
    // MemSeg and Length are orders 14..19: skip markers, a sample far outside.
    h.warnings = {"samples cut short by the end of the file play what is there, then silence (instrument 1)"};
    return h;
}

// Shape 1b: instrument 1's header at 0x60 again, now with the pattern
// parapointers under its loop words: 18 orders and one instrument put the
// parapointer table at 0x74, so clearing the loop words would zero the
// parapointers of patterns 0 and 2 ("no data": 64 empty rows) although both
// were checked and have rows.
Hostile header_over_parapointers() {
    S3mModule m;
    m.orders.assign(18, 0xFF);
    m.orders[0] = 0;  // also the header's type byte: 0, a sampled slot
    m.orders[1] = 1;
    m.orders[2] = 2;
    m.patterns.resize(3);
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 64; r += 8) m.patterns[p].rows[r].push_back(S3mEntry{0, -1, 0, 10 + p, 0, 0});
    m.instruments.resize(1);
    m.instruments[0].data.assign(200, 0xC0);
    std::vector<uint32_t> offsets;
    Hostile h{"an instrument header over the pattern parapointers", test::write_s3m(m, &offsets), {}, {}};
    put16(h.image, 0x60 + 18, 0x60 / 16);
    for (int p = 0; p < 3; ++p) h.patterns.push_back(row_data(h.image, offsets[p]));
    h.warnings = {"samples cut short by the end of the file play what is there, then silence (instrument 1)"};
    return h;
}

// Shape 2: instrument 1's header 16 bytes before pattern 0, which ends the
// file. Its loop begin word lies on bytes 2..3 of the rows: row 2's 0 byte
// and the what byte 0x40 of row 3's entry (a volume 0xE0 follows). Clearing
// it would end row 3 early and make 0xE0 a what byte that swallows five of
// the following rows' 0 bytes, so the 64th row would end 4 bytes past the
// end of the image.
Hostile header_over_a_pattern() {
    S3mModule m;
    m.patterns[0].rows[3].push_back(S3mEntry{0, -1, 0, 0xE0, 0, 0});
    m.instruments.resize(1);
    m.instruments[0].data.assign(100, 0xC0);
    std::vector<uint32_t> offsets;
    Hostile h{"an instrument header over a checked pattern", test::write_s3m(m, &offsets), {}, {}};
    const uint32_t pattern = offsets[0];
    const RowData rows = row_data(h.image, pattern);
    h.image.resize(rows.end);  // the pattern is the last thing in the file
    put16(h.image, 0x62, (pattern - 16) / 16);
    h.patterns = {rows};
    // The header's MemSeg is the "RS" of the writer's own header's "SCRS".
    h.warnings = {"samples cut short by the end of the file play what is there, then silence (instrument 1)"};
    return h;
}

// Each fixture fails on the code before preparation stopped writing into the
// image: there the first two read 1 MB past the image or play checked
// patterns as empty, the third reads 4 bytes past it (the sanitizer build of
// afterglow-play stopped with a SEGV in the row reader on the first).
TEST(HostileModuleTest, HeadersOverCheckedBytesChangeNothingAndPlayTheCheckedRows) {
    auto play = [](const Hostile& h) {
        SCOPED_TRACE(h.name);
        reset_music();
        // Exactly the file's bytes: a read past them is a sanitizer report.
        std::vector<uint8_t> image = h.image;
        std::vector<std::string> warnings;
        ASSERT_EQ(check_module(image.data(), image.size(), &warnings), "");
        EXPECT_EQ(warnings, h.warnings);
        ASSERT_TRUE(player_load_module(image.data(), image.size()));
        EXPECT_EQ(image, h.image) << "preparation changed the image";

        // Three times through the song: every row is read from the row data
        // of a pattern the check walked.
        read_row();
        for (int r = 0; r < 3 * 32 * 64; ++r) {
            const uint32_t at = song.pattern_offset;
            bool inside = false;
            for (const RowData& p : h.patterns) inside |= at >= p.begin && at < p.end;
            ASSERT_TRUE(inside) << "row " << r << " would be read at offset " << at << " of " << image.size();
            read_row();
        }
        EXPECT_EQ(song.rows_cut_short, 0u);
    };
    for (const Hostile& h : {header_over_orders(), header_over_parapointers(), header_over_a_pattern()}) play(h);
}

// Whatever the offsets say, the row reader stays inside the image: a row
// that would run past its end ends the pattern (and is counted, for the
// warning line of afterglow-play). prepare_module is called without the
// check here, as nothing in the show would.
TEST(HostileModuleTest, TheRowReaderNeverReadsAtOrPastTheEnd) {
    S3mModule m;
    m.patterns.resize(2);
    m.orders = {0, 1, 0xFF};
    for (int r = 0; r < 64; ++r) m.patterns[0].rows[r].push_back(S3mEntry{1, 0x40, 1, 30, 15, 2});
    m.instruments.resize(1);
    m.instruments[0].data.assign(100, 0xC0);
    std::vector<uint32_t> offsets;
    const std::vector<uint8_t> good = test::write_s3m(m, &offsets);
    // Each row of pattern 0: one entry of 6 bytes and the row's 0 byte.
    const uint32_t p0 = offsets[0] + 2;
    struct Case {
        const char* name;
        uint32_t size;          // the image is cut here
        uint32_t rows_read;     // rows read from pattern 0 before it ends
        uint32_t parapointer;   // pattern 0's, if not 0
    };
    const Case cases[] = {
        {"cut inside the entry of row 5", p0 + 5 * 7 + 3, 5, 0},
        {"cut at the what byte of row 9", p0 + 9 * 7, 9, 0},
        {"cut at the 0 byte of row 20", p0 + 20 * 7 + 6, 20, 0},
        {"pattern 0 starts 1 MB past the end", static_cast<uint32_t>(good.size()), 0, 0xFFFF},
        {"pattern 0's length word is the last thing in the file", offsets[0] + 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_music();
        std::vector<uint8_t> image(good.begin(), good.begin() + c.size);
        if (c.parapointer) put16(image, 0x60 + 3 + 2, c.parapointer);
        ASSERT_NE(check_module(image.data(), image.size()), "") << "the check refuses all of these";
        ASSERT_TRUE(prepare_module(image.data(), image.size()));
        for (uint32_t r = 0; r < c.rows_read; ++r) {
            read_row();
            ASSERT_EQ(song.next_order, 1u) << "row " << r << " was inside the image";
            ASSERT_LE(song.pattern_offset, image.size());
        }
        EXPECT_EQ(song.rows_cut_short, 0u);
        read_row();  // this row runs past the end: the pattern ends with it
        EXPECT_EQ(song.rows_cut_short, 1u);
        EXPECT_EQ(song.next_order, 2u) << "order 1 follows";
        EXPECT_EQ(song.row, 0);
    }
}

}  // namespace
}  // namespace ag::music
