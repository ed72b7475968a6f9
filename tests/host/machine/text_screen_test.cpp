// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/machine/text_screen.h"

namespace ag::host {
namespace {

// Casts each of the row's 80 cells to a char, so blank cells come out as spaces and tests compare
// whole padded rows.
std::string row_text(const TextScreen& s, int row) {
    std::string out;
    for (int c = 0; c < TextScreen::columns; ++c) out += static_cast<char>(s.cell(row, c));
    return out;
}

TEST(TextScreen, PrintsControlCharactersAndWraps) {
    const struct {
        const char* name;
        std::string bytes;
        std::string row0, row1;
        int cursor_row, cursor_column;
    } cases[] = {
        {"carriage return and line feed", "ab\r\ncd", "ab", "cd", 1, 2},
        {"carriage return alone overwrites", "abc\rX", "Xbc", "", 0, 1},
        {"line feed keeps the column", "ab\ncd", "ab", "  cd", 1, 4},
        {"backspace steps back", "ab\bX", "aX", "", 0, 2},
        {"backspace stops at the left edge", "\b\bX", "X", "", 0, 1},
        {"the bell leaves no mark", "a\x07" "b", "ab", "", 0, 2},
        {"the 81st character wraps", std::string(80, 'x') + "y", std::string(80, 'x'), "y", 1, 1},
        {"the wrap waits for the next character, so CR LF after 80 makes no empty row", std::string(80, 'x') + "\r\ny", std::string(80, 'x'), "y", 1,
         1},
    };
    // Each case starts from a fresh screen, so no cursor or cell state carries over between cases.
    for (const auto& c : cases) {
        TextScreen s;
        s.write(c.bytes);
        // The expected rows are written without their trailing blanks; padding "ab" gives "ab" and
        // 78 spaces.
        auto pad = [](std::string t) { return t + std::string(80 - t.size(), ' '); };
        EXPECT_EQ(row_text(s, 0), pad(c.row0)) << c.name;
        EXPECT_EQ(row_text(s, 1), pad(c.row1)) << c.name;
        EXPECT_EQ(s.cursor_row(), c.cursor_row) << c.name;
        EXPECT_EQ(s.cursor_column(), c.cursor_column) << c.name;
    }
}

TEST(TextScreen, ScrollsUpPastTheLastRow) {
    TextScreen s;
    // Y lands on row 24, and its line feed scrolls A off. Z is then written on row 24, and its
    // line feed scrolls B off, leaving Z on row 23.
    for (int i = 0; i < 26; ++i) s.write(std::string(1, static_cast<char>('A' + i)) + "\r\n");
    // 26 lines and a final line feed: A and B have gone off the top.
    EXPECT_EQ(s.cell(0, 0), 'C');
    EXPECT_EQ(s.cell(23, 0), 'Z');
    EXPECT_EQ(s.cell(24, 0), ' ');
    EXPECT_EQ(s.cursor_row(), 24);
}

TEST(TextScreen, WritesIntoCellsWithoutMovingTheCursorAndClipsAtTheEdge) {
    TextScreen s;
    s.write("Thank you.\r\n");
    // The exit code at byte offset 142 of the text screen: cells 72..79 of row 0.
    s.write_at(0, 72, "0123ABCD");
    // 76 plus 6 cells would pass column 79, so only WXYZ is written.
    s.write_at(1, 76, "WXYZ++");  // only four cells are left on the row
    s.write_at(25, 0, "gone");    // below the screen: nothing
    s.write_at(-1, 0, "gone");
    // "Thank you." fills 10 cells, and 62 blanks reach column 72, where the 8 characters end the
    // row exactly.
    EXPECT_EQ(row_text(s, 0), "Thank you." + std::string(62, ' ') + "0123ABCD");
    EXPECT_EQ(row_text(s, 1), std::string(76, ' ') + "WXYZ");
    EXPECT_EQ(row_text(s, 2), std::string(80, ' '));
    // The cursor is still where "\r\n" left it, because write_at does not move it.
    EXPECT_EQ(s.cursor_row(), 1);
    EXPECT_EQ(s.cursor_column(), 0);
}

TEST(TextScreen, ShowsCodePage437AsUtf8WithoutTrailingBlanks) {
    TextScreen s;
    s.write("\r\n P\x94ly\x84 \xdb\r\n");
    const std::string text = s.to_utf8();
    // Row 0 is empty, so the text starts with '\n'. Searching from 1 finds the end of row 1.
    EXPECT_EQ(text.substr(0, text.find('\n', 1) + 1), "\n Pölyä █\n");
    // 25 rows are joined by 24 line feeds, so a cleared screen is only those separators.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 24);
    s.clear();
    EXPECT_EQ(s.to_utf8(), std::string(24, '\n'));
    EXPECT_EQ(s.cursor_row(), 0);
}

}  // namespace
}  // namespace ag::host
