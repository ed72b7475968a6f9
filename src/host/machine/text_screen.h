// SPDX-License-Identifier: MIT
// The 80x25 text screen of mode 3 as cells of code page 437 bytes with a
// cursor, for a back end that draws the screen itself (the browser's) rather
// than handing the bytes to a terminal.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace ag::host {

class TextScreen {
public:
    static constexpr int columns = 80;
    static constexpr int rows = 25;

    TextScreen() { clear(); }

    // Writes bytes at the cursor as DOS prints them: '\r' goes to the start
    // of the row, '\n' to the next row, backspace one cell left; the cursor
    // wraps after the last column and the screen scrolls up past the last row.
    void write(const std::string& cp437);
    // Puts the bytes into the cells from (row, column) on, clipped to the
    // row; the cursor stays where it is.
    void write_at(int row, int column, const std::string& cp437);
    void clear();

    uint8_t cell(int row, int column) const { return cells_[static_cast<std::size_t>(row * columns + column)]; }
    int cursor_row() const { return row_; }
    int cursor_column() const { return column_; }
    // The screen as UTF-8: 25 lines without their trailing blanks, joined
    // by '\n'.
    std::string to_utf8() const;

private:
    void line_feed();

    std::array<uint8_t, columns * rows> cells_{};
    int row_ = 0;
    int column_ = 0;
};

}  // namespace ag::host
