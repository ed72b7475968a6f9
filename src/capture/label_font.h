// SPDX-License-Identifier: MIT
// Labels for the contact sheet: a small pixel font of our own.
#pragma once
#include <cstdint>
#include <string>

namespace ag::capture {

// A 5x7 pixel font of our own with two rows below the base line for g, j, p,
// q, y (digits, lower-case letters, a few signs; upper case is drawn as lower
// case, anything else as a blank), drawn into an RGB picture at an integer
// size, clipped at the picture's edges.
constexpr int label_glyph_width = 5;
constexpr int label_glyph_height = 9;
constexpr int label_advance = 6;  // glyph plus one column of space
// Width in pixels of `text` drawn at `size`.
int label_width(const std::string& text, int size);
void draw_label(uint8_t* rgb, int width, int height, int x, int y, const std::string& text, int size,
                const uint8_t colour[3]);

}  // namespace ag::capture
