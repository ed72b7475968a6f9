// SPDX-License-Identifier: MIT
// The text screen of the virtual PC (mode 3): the front the program calls.
// Bytes are code page 437; the platform's text device (text_device.h) shows
// them: the terminal as UTF-8, or the page's text element.
#pragma once
#include <cstdint>
#include <string>

namespace ag::host {

// Writes the bytes up to (not including) the first '$'.
void print_dollar_string(const char* text);
// Eight hexadecimal digits in the cells at byte offset + 2 .. offset + 16 of
// the 80x25 colour text screen (two bytes per cell).
void print_hex_dword(uint32_t value, uint32_t offset);
// Clears the text screen (mode 3).
void clear_text_screen();

// Waits for one key and gives its character code without echo. At the end of
// the input it gives key_end_of_input.
constexpr int key_end_of_input = -1;
int read_key();

// One CP437 byte as UTF-8.
std::string cp437_to_utf8(uint8_t byte);

// Tests: capture console output into a string instead of the terminal, and
// take keys from a string (its end is the end of the input).
void capture_console(bool on);
std::string captured_console();
void set_key_input(const std::string& keys);
void clear_key_input();

// Puts the terminal back the way the program found it.
void restore_terminal();
void reset_console();

}  // namespace ag::host
