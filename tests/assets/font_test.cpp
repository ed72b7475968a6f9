// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "assets/asset_block.h"

namespace ag {
namespace {

// The glyph boxes the text renderer and the scenes' layouts are built around.
const std::map<int, std::pair<int, int>>& boxes() {
    // Maps each character code to the {width, height} its record must have; codes missing from the
    // map must have 0 by 0 records. The map holds 59 entries, which the count in
    // EveryCodeHasItsBoxAndTheOthersAreEmpty relies on.
    static const std::map<int, std::pair<int, int>> table = {
        {16, {15, 16}}, {21, {15, 23}}, {33, {7, 20}},   {34, {12, 10}},  {35, {20, 22}},
        {37, {23, 21}}, {38, {23, 20}}, {39, {7, 11}},   {40, {9, 26}},   {41, {10, 26}},
        {42, {15, 14}}, {44, {9, 25}},  {45, {11, 15}},  {46, {8, 21}},   {47, {10, 24}},
        {48, {15, 24}}, {49, {14, 24}}, {50, {15, 24}},  {51, {15, 24}},  {52, {17, 24}},
        {53, {14, 24}}, {54, {15, 24}}, {55, {16, 24}},  {56, {15, 24}},  {57, {16, 25}},
        {58, {9, 21}},  {59, {10, 26}}, {60, {17, 19}},  {61, {19, 17}},  {62, {17, 19}},
        {63, {9, 20}},  {96, {9, 9}},   {97, {15, 21}},  {98, {16, 21}},  {99, {13, 20}},
        {100, {17, 21}}, {101, {14, 20}}, {102, {14, 20}}, {103, {15, 27}}, {104, {16, 20}},
        {105, {10, 20}}, {106, {9, 27}},  {107, {16, 20}}, {108, {9, 20}},  {109, {24, 20}},
        {110, {16, 20}}, {111, {16, 21}}, {112, {16, 27}}, {113, {15, 27}}, {114, {12, 20}},
        {115, {11, 20}}, {116, {12, 20}}, {117, {17, 20}}, {118, {15, 20}}, {119, {22, 20}},
        {120, {15, 20}}, {121, {15, 26}}, {122, {14, 20}}, {123, {11, 24}},
    };
    return table;
}

// A view onto one font record: width times height ink bytes stored row by row, so at(row, col)
// reads pixels[row * width + col] with no bounds check.
struct Glyph {
    int width;
    int height;
    const uint8_t* pixels;
    int at(int row, int col) const { return pixels[row * width + col]; }
    // Scans from the top row down and returns the first row holding any nonzero pixel; an
    // all-blank or 0 by 0 glyph gives -1.
    int first_ink_row() const {
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                if (at(r, c)) return r;
        return -1;
    }
    // Same scan from the bottom row up, so a glyph with no ink also gives -1 here.
    int last_ink_row() const {
        for (int r = height - 1; r >= 0; --r)
            for (int c = 0; c < width; ++c)
                if (at(r, c)) return r;
        return -1;
    }
};

// font_offsets is indexed from font_first_code, so code must lie in
// font_first_code..font_last_code. Each record starts with two little-endian 16-bit values, width
// then height, followed by the pixels. For example, bytes 0F 00 10 00 give width 15 and height 16.
Glyph glyph(int code) {
    const uint8_t* rec = asset_block.font_data + font_offsets()[code - font_first_code];
    return {rec[0] | rec[1] << 8, rec[2] | rec[3] << 8, rec + 4};
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override { reset_asset_block(); }
};

// Each offset must equal the running total of the earlier records' sizes (4 header bytes plus
// width * height), and the final total must equal font_data_size. That rules out gaps, overlaps
// and trailing bytes. For example, an 'a' record of 15 by 21 takes 4 + 315 = 319 bytes.
TEST_F(FontTest, RecordsAreBackToBackInCodeOrderAndFillTheData) {
    const auto& offsets = font_offsets();
    uint32_t expected = 0;
    for (int code = font_first_code; code <= font_last_code; ++code) {
        ASSERT_EQ(offsets[code - font_first_code], expected) << "code " << code;
        Glyph g = glyph(code);
        expected += 4 + g.width * g.height;
    }
    EXPECT_EQ(expected, font_data_size);
}

TEST_F(FontTest, EveryCodeHasItsBoxAndTheOthersAreEmpty) {
    int glyphs = 0;
    for (int code = font_first_code; code <= font_last_code; ++code) {
        Glyph g = glyph(code);
        auto it = boxes().find(code);
        if (it == boxes().end()) {
            EXPECT_EQ(g.width, 0) << "code " << code;
            EXPECT_EQ(g.height, 0) << "code " << code;
        } else {
            ++glyphs;
            EXPECT_EQ(g.width, it->second.first) << "code " << code;
            EXPECT_EQ(g.height, it->second.second) << "code " << code;
        }
    }
    EXPECT_EQ(glyphs, 59);
    // The space, '$', '+', the capitals and '|' carry no glyph.
    for (int code : {15, 32, 36, 43, 65, 90, 124}) EXPECT_EQ(glyph(code).width, 0) << code;
}

// Ink values must fit in 0..15. Each glyph in the table needs at least one pixel at 15 and at
// least one strictly between 0 and 15.
TEST_F(FontTest, GlyphsAreAntiAliasedFourBitInk) {
    for (const auto& [code, box] : boxes()) {
        Glyph g = glyph(code);
        bool full = false, partial = false;
        for (int i = 0; i < g.width * g.height; ++i) {
            ASSERT_LE(g.pixels[i], 15) << "code " << code;
            full |= g.pixels[i] == 15;
            partial |= g.pixels[i] > 0 && g.pixels[i] < 15;
        }
        EXPECT_TRUE(full) << "code " << code << " has no solid ink";
        EXPECT_TRUE(partial) << "code " << code << " has no soft edge";
    }
}

// Rows count from the top of the record, so a larger first_ink_row means ink starts lower. The
// checks below expect a shared baseline at row 19.
TEST_F(FontTest, LettersShareOneBaseline) {
    // 'a' leaves seven blank rows above the letter.
    Glyph a = glyph('a');
    EXPECT_EQ(a.first_ink_row(), 7);
    // Letters without descenders end on the baseline (row 19) or overshoot it by a row;
    // the ones with descenders reach well below it.
    for (int code = 'a'; code <= 'z'; ++code) {
        Glyph g = glyph(code);
        bool descender = code == 'g' || code == 'j' || code == 'p' || code == 'q' || code == 'y';
        if (descender) {
            EXPECT_GE(g.last_ink_row(), 23) << char(code);
        } else {
            // Allows one row of overshoot below the baseline, so a bottom row of 19 or 20 passes.
            EXPECT_TRUE(g.last_ink_row() == 19 || g.last_ink_row() == 20) << char(code);
        }
    }
    // x-height letters start where 'a' does; ascenders reach up near the pen row.
    for (int code : {'c', 'e', 'm', 'n', 'o', 'r', 's', 'u', 'v', 'w', 'x', 'z'})
        EXPECT_GE(glyph(code).first_ink_row(), 6) << char(code);
    // Ascenders must start inking in rows 0 to 3, well above 'a''s first ink row of 7.
    for (int code : {'b', 'd', 'h', 'k', 'l'}) EXPECT_LE(glyph(code).first_ink_row(), 3) << char(code);
    // Digits sit on the same baseline.
    for (int code = '0'; code <= '9'; ++code) {
        int last = glyph(code).last_ink_row();
        EXPECT_TRUE(last == 19 || last == 20) << char(code);
    }
}

}  // namespace
}  // namespace ag
