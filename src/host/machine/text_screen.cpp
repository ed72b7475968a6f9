// SPDX-License-Identifier: MIT
#include "host/machine/text_screen.h"

#include <algorithm>
#include <cstring>

#include "host/machine/console.h"

namespace ag::host {

void TextScreen::clear() {
    cells_.fill(' ');
    row_ = 0;
    column_ = 0;
}

// Only the row changes, so the column stays where it was. On the last row the cursor stays on row
// 24 and the contents scroll up one row instead.
void TextScreen::line_feed() {
    if (row_ + 1 < rows) {
        ++row_;
        return;
    }
    // Rows 1 to 24 (80 × 24 = 1920 bytes) move onto rows 0 to 23. The two areas overlap, so
    // memmove is needed rather than memcpy.
    std::memmove(cells_.data(), cells_.data() + columns, static_cast<std::size_t>(columns * (rows - 1)));
    std::fill(cells_.end() - columns, cells_.end(), ' ');
}

void TextScreen::write(const std::string& cp437) {
    for (unsigned char b : cp437) {
        switch (b) {
        case '\r': column_ = 0; break;
        case '\n': line_feed(); break;
        case '\b':
            if (column_ > 0) --column_;
            break;
        case 7: break;  // the bell makes no mark
        default:
            // The wrap is lazy. After column 79 is written, the column reads 80 until the next
            // printable byte arrives, and only then does the cursor wrap.
            if (column_ >= columns) {
                column_ = 0;
                line_feed();
            }
            cells_[static_cast<std::size_t>(row_ * columns + column_)] = b;
            ++column_;
            break;
        }
    }
}

void TextScreen::write_at(int row, int column, const std::string& cp437) {
    if (row < 0 || row >= rows) return;
    for (unsigned char b : cp437) {
        if (column >= columns) break;
        // Bytes left of the screen are skipped but still advance the column, so column -2 with
        // "abcd" puts "cd" into columns 0 and 1.
        if (column >= 0) cells_[static_cast<std::size_t>(row * columns + column)] = b;
        ++column;
    }
}

std::string TextScreen::to_utf8() const {
    std::string out;
    for (int r = 0; r < rows; ++r) {
        int end = columns;
        while (end > 0 && cell(r, end - 1) == ' ') --end;
        for (int c = 0; c < end; ++c) out += cp437_to_utf8(cell(r, c));
        if (r + 1 < rows) out += '\n';
    }
    return out;
}

}  // namespace ag::host
