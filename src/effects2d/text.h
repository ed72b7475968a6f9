// SPDX-License-Identifier: MIT
// The proportional font and the two text renderers: draw_text into a buffer
// with 320-byte rows (ink only, the background shows between the strokes)
// and draw_text_256 into text_buffer with 256-byte rows (whole glyph boxes).
#pragma once
#include <cstdint>

namespace ag {

// The font the renderers use: glyph records (u16 LE width, u16 LE height,
// then width*height ink values 0..15) and the 110 offsets of the records of
// codes 15..124 from the start of the glyph data. Points at the font of the
// asset block; tests may point it at a fixture.
struct FontSource {
    const uint8_t* data;
    const uint32_t* offsets;
};
extern FontSource text_font;

constexpr uint8_t first_font_code = 15;
constexpr uint8_t last_font_code = 124;
constexpr int empty_glyph_advance = 8;
constexpr uint8_t line_break = 13;

// The text draw_text draws: zero-terminated, 13 breaks the line.
extern const uint8_t* text_pointer;

// Draws the text at text_pointer with the top-left corner of its first glyph
// box at `target` (320-byte rows). Zero ink leaves the target unchanged.
void draw_text(uint8_t* target);
inline void draw_text(const char* text, uint8_t* target) {
    text_pointer = reinterpret_cast<const uint8_t*>(text);
    draw_text(target);
}
// Stores `text` in text_pointer and draws it into text_buffer from row 0,
// column 2 (256-byte rows), painting every glyph's whole box.
void draw_text_256(const uint8_t* text);
inline void draw_text_256(const char* text) { draw_text_256(reinterpret_cast<const uint8_t*>(text)); }

// One glyph at `pen`; returns the pen moved right by the glyph's advance
// (its width, or 8 for an empty glyph or a code outside 15..124).
uint8_t* draw_glyph(uint8_t code, uint8_t* pen);
uint8_t* draw_glyph_256(uint8_t code, uint8_t* pen);

// Width in pixels of one line of text (up to its end or its first break).
int text_width(const uint8_t* text);
inline int text_width(const char* text) { return text_width(reinterpret_cast<const uint8_t*>(text)); }

// text_pointer to an empty text, text_font to the asset block's font.
void reset_text();

}  // namespace ag
