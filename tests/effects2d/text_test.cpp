// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects2d/text.h"
#include "runtime/buffers.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"

namespace ag {
namespace {

// A small font: "a" is 3x2 with a hole, "b" is 2x3 full ink; every other
// code is an empty record.
class FixtureFont {
public:
    // Codes 15 to 124 each get a 32-bit offset into data. Each record is a 16-bit little-endian
    // width, then a 16-bit height, then width times height ink bytes.
    FixtureFont() {
        for (int code = 15; code <= 124; ++code) {
            put_u32(static_cast<uint32_t>(data.size()));
            // The 0 in the ink of "a" is the hole.
            if (code == 'a') add(3, 2, {15, 0, 1, 2, 3, 4});
            else if (code == 'b') add(2, 3, {5, 6, 7, 8, 9, 10});
            else add(0, 0, {});
        }
    }
    // The pointers refer to the fixture's vectors and stay valid only while the fixture lives and
    // the vectors are not grown.
    FontSource source() const { return {data.data(), offsets.data()}; }

private:
    void put_u32(uint32_t v) { offsets.push_back(v); }
    // Width and height are each stored low byte first.
    void add(uint16_t w, uint16_t h, std::vector<uint8_t> ink) {
        data.push_back(uint8_t(w));
        data.push_back(uint8_t(w >> 8));
        data.push_back(uint8_t(h));
        data.push_back(uint8_t(h >> 8));
        data.insert(data.end(), ink.begin(), ink.end());
    }
    std::vector<uint8_t> data;
    std::vector<uint32_t> offsets;
};

class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_everything();
        reset_text();
    }
    // Tests that skip this call use the font left in text_font by the reset.
    void use_fixture() { text_font = fixture.source(); }
    FixtureFont fixture;
};

TEST_F(TextTest, DrawTextKeepsTheBackgroundWhereThereIsNoInk) {
    use_fixture();
    std::memset(work_screen, 99, screen_size);
    uint8_t* at = work_screen + 10 * 320 + 20;
    // Ink is multiplied by 16: 15 gives 240, 1 gives 16 and 4 gives 64. In "b", ink 10 at row 2,
    // column 1 gives 160.
    draw_text("ab", at);
    // "a": row 0 = 15, 0, 1; row 1 = 2, 3, 4 (times 16); the hole keeps 99.
    const int a_rows[2][3] = {{240, 99, 16}, {32, 48, 64}};
    for (int r = 0; r < 2; ++r)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(at[r * 320 + j], a_rows[r][j]) << r << "," << j;
    // "b" starts 3 pixels on, 3 rows tall.
    EXPECT_EQ(at[3], 80);
    EXPECT_EQ(at[4], 96);
    EXPECT_EQ(at[2 * 320 + 4], 160);
    // Replaced, not added; nothing around the boxes changes.
    EXPECT_EQ(at[5], 99);
    EXPECT_EQ(at[2 * 320 + 0], 99);
    EXPECT_EQ(at[-1], 99);
}

// In text_buffer, the rows are 256 bytes wide and the line starts at column 2. Here ink 0 clears
// its pixel instead of keeping the background.
TEST_F(TextTest, DrawText256PaintsTheWholeBoxAndStoresThePointer) {
    use_fixture();
    std::memset(text_buffer, 99, text_buffer_size);
    static const char text[] = "a";
    draw_text_256(text);
    EXPECT_EQ(text_pointer, reinterpret_cast<const uint8_t*>(text));
    EXPECT_EQ(text_buffer[0 * 256 + 2], 240);
    EXPECT_EQ(text_buffer[0 * 256 + 3], 0);  // no ink: cleared
    EXPECT_EQ(text_buffer[1 * 256 + 4], 64);
    EXPECT_EQ(text_buffer[1], 99);
    EXPECT_EQ(text_buffer[5], 99);
    EXPECT_EQ(text_buffer[2 * 256 + 2], 99);
}

TEST_F(TextTest, EmptyGlyphsAndUnknownCodesAdvanceEightPixels) {
    use_fixture();
    std::memset(work_screen, 7, screen_size);
    // Space, "$", upper case, and codes outside the font all draw nothing.
    const char text[] = {' ', '$', 'Q', 1, char(200), 'a', 0};
    uint8_t* at = work_screen + 320 * 50;
    draw_text(text, at);
    for (int j = 0; j < 40; ++j) EXPECT_EQ(at[j], 7) << j;
    EXPECT_EQ(at[40], 240);
    // Five 8-pixel advances put "a" at column 40, and its 3-pixel width makes the width 43.
    EXPECT_EQ(text_width(text), 43);
}

// For the screen, one break moves 20 rows down, a second adds 5, a third 20 and a fourth 5.
// text_buffer alternates 25 and 5.
TEST_F(TextTest, LineBreaksMoveTheLineStart) {
    use_fixture();
    const struct {
        const char* text;
        int rows_320, rows_256;
    } cases[] = {
        {"a\rb", 20, 25},
        {"a\r\rb", 25, 30},
        {"a\r\r\rb", 45, 55},
        {"a\r\r\r\rb", 50, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "breaks in " << std::strlen(c.text) - 2);
        clear_screen();
        uint8_t* at = work_screen + 5 * 320 + 10;
        draw_text(c.text, at);
        // "b" starts again at the line's first column.
        EXPECT_EQ(at[c.rows_320 * 320], 80);
        EXPECT_EQ(at[c.rows_320 * 320 - 1], 0);

        std::memset(text_buffer, 0, text_buffer_size);
        draw_text_256(c.text);
        // In text_buffer the line restarts at column 2.
        EXPECT_EQ(text_buffer[c.rows_256 * 256 + 2], 80);
    }
}

// Neither draw call may write any byte for an empty string.
TEST_F(TextTest, EmptyTextDrawsNothing) {
    use_fixture();
    draw_text("", work_screen);
    draw_text_256("");
    for (int p = 0; p < screen_size; ++p) ASSERT_EQ(work_screen[p], 0);
    for (std::size_t p = 0; p < text_buffer_size; ++p) ASSERT_EQ(text_buffer[p], 0);
}

TEST_F(TextTest, EmbeddedFontWidths) {
    // Space counts 8, so the eight spaces take 64 of the 118, and upper-case letters also count 8
    // each in "AZ ".
    EXPECT_EQ(text_width("    love    "), 118);
    EXPECT_EQ(text_width("a"), 15);
    EXPECT_EQ(text_width("m"), 24);
    EXPECT_EQ(text_width("018"), 15 + 14 + 15);
    EXPECT_EQ(text_width("AZ "), 24);
    EXPECT_EQ(text_width("ab\rcdef"), 31);  // only the first line
}

TEST_F(TextTest, EmbeddedGlyphHangsFromThePen) {
    // Lower-case "a" is 15x21 with blank rows above the letter.
    std::memset(work_screen, 3, screen_size);
    uint8_t* at = work_screen + 20 * 320 + 100;
    uint8_t* pen = draw_glyph('a', at);
    // The returned pen is moved right by the glyph width, with no spacing added.
    EXPECT_EQ(pen, at + 15);
    for (int j = 0; j < 15; ++j) EXPECT_EQ(at[j], 3) << "top row is blank";
    int ink = 0;
    for (int r = 0; r < 21; ++r)
        for (int j = 0; j < 15; ++j) {
            uint8_t v = at[r * 320 + j];
            if (v != 3) {
                ++ink;
                // Embedded ink is also multiplied by 16, so every inked pixel is a multiple of 16.
                EXPECT_EQ(v % 16, 0);
            }
        }
    EXPECT_GT(ink, 30);
    // The row just below the 21-row box, one column beyond each side, keeps the fill.
    for (int j = -1; j <= 15; ++j) EXPECT_EQ(at[21 * 320 + j], 3) << "below the box";
}

}  // namespace
}  // namespace ag
