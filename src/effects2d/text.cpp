// SPDX-License-Identifier: MIT
#include "effects2d/text.h"

#include "assets/asset_block.h"
#include "runtime/buffers.h"
#include "host/machine/state_registry.h"

namespace ag {

namespace {
// A lone terminator: walk_text returns on its first byte, so the reset state draws nothing.
const uint8_t empty_text[1] = {0};

struct Glyph {
    unsigned width = 0;
    unsigned height = 0;
    const uint8_t* pixels = nullptr;
};

// Glyph records hold 16-bit little-endian fields.
inline unsigned read_u16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// A code outside the font is drawn as an empty glyph rather than read from
// beyond the offset table.
Glyph glyph_of(uint8_t code) {
    Glyph g;
    if (code < first_font_code || code > last_font_code) return g;
    // Codes 15..124 index offsets 0..109. For example, code 65 reads offsets[50], and that offset
    // is relative to text_font.data.
    const uint8_t* record = text_font.data + text_font.offsets[code - first_font_code];
    g.width = read_u16(record);
    g.height = read_u16(record + 2);
    g.pixels = record + 4;
    return g;
}

// The line walk shared by both renderers; only the row length differs.
template <int RowBytes, typename DrawGlyph>
void walk_text(const uint8_t* text, uint8_t* start, DrawGlyph draw) {
    uint8_t* line_start = start;
    uint8_t* pen = start;
    for (;;) {
        const uint8_t b = *text++;
        if (b == 0) return;
        if (b == line_break) {
            // 6400 bytes is 20 rows of 320 bytes or 25 rows of 256 bytes, so line spacing differs
            // between the two renderers.
            line_start += 6400;
            // A double break is taken as one longer break of 5 extra rows, not as two line breaks.
            if (*text == line_break) {
                ++text;
                line_start += 5 * RowBytes;
            }
            pen = line_start;
        } else {
            pen = draw(b, pen);
        }
    }
}
}  // namespace

FontSource text_font{asset_block.font_data, font_offsets().data()};
const uint8_t* text_pointer = empty_text;

void reset_text() {
    text_font = FontSource{asset_block.font_data, font_offsets().data()};
    text_pointer = empty_text;
}

uint8_t* draw_glyph(uint8_t code, uint8_t* pen) {
    const Glyph g = glyph_of(code);
    // A zero-width record is treated like an unknown code: its height and pixels are ignored and
    // the pen moves 8.
    if (g.width == 0) return pen + empty_glyph_advance;
    const uint8_t* src = g.pixels;
    for (unsigned r = 0; r < g.height; ++r) {
        uint8_t* row = pen + r * 320;
        // Ink 0 is skipped so the target shows through. Other ink values 1..15 become 16..240.
        for (unsigned j = 0; j < g.width; ++j, ++src)
            if (*src != 0) row[j] = static_cast<uint8_t>(*src * 16);
    }
    return pen + g.width;
}

uint8_t* draw_glyph_256(uint8_t code, uint8_t* pen) {
    const Glyph g = glyph_of(code);
    if (g.width == 0) return pen + empty_glyph_advance;
    const uint8_t* src = g.pixels;
    for (unsigned r = 0; r < g.height; ++r) {
        uint8_t* row = pen + r * 256;
        // Unlike draw_glyph, zero ink is written too, clearing the whole glyph box.
        for (unsigned j = 0; j < g.width; ++j, ++src) row[j] = static_cast<uint8_t>(*src * 16);
    }
    return pen + g.width;
}

void draw_text(uint8_t* target) {
    walk_text<320>(text_pointer, target, [](uint8_t code, uint8_t* pen) { return draw_glyph(code, pen); });
}

void draw_text_256(const uint8_t* text) {
    text_pointer = text;
    // text_pointer is set first, so a later draw_text draws this same caption.
    walk_text<256>(text, text_buffer + 2, [](uint8_t code, uint8_t* pen) { return draw_glyph_256(code, pen); });
}

int text_width(const uint8_t* text) {
    int width = 0;
    for (; *text != 0 && *text != line_break; ++text) {
        const Glyph g = glyph_of(*text);
        // Matches the advance the renderers use, so the result is the pen movement for that line.
        width += g.width == 0 ? empty_glyph_advance : static_cast<int>(g.width);
    }
    return width;
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration text_state{StateEntry{
    .order = 280,
    .name = "text",
    .reset = reset_text,
    .transfer =
        [](StateIo& io) {
            // The font is the asset block's, never another: it is derived,
            // not read from bytes. The text pointer names a caption.
            io.text_ptr(text_pointer);
            // The font is rebuilt from the asset block whenever state is applied, so restored
            // bytes never set it.
            if (io.applying()) text_font = FontSource{asset_block.font_data, font_offsets().data()};
        },
    .targets =
        [](std::vector<MemoryRange>& out) {
            // empty_text is listed here because reset_text points text_pointer at it.
            out.push_back(MemoryRange{const_cast<uint8_t*>(empty_text), sizeof empty_text, true});
        },
}};

}  // namespace

}  // namespace ag
