// The device behind the text screen: the terminal the program runs in
// (terminal_console.cpp) or the page's text element in the browser
// (web_console.cpp). console.cpp is the front that the program calls; it
// handles capture and scripted keys itself and passes the rest here.
#pragma once
#include <cstdint>
#include <string>

namespace ag::host::console_device {

// Code page 437 bytes at the cursor ('\r' and '\n' move it).
void write(const std::string& cp437);
// Eight characters written into the cells from (row, column) on, without
// moving the cursor.
void write_at(uint32_t row, uint32_t column, const char* text);
void clear();
// Waits for one key; key_end_of_input when none can come.
int read_key();
// Puts the device back the way the program found it (async-signal-safe).
void restore();

}  // namespace ag::host::console_device
