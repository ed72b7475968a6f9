// SPDX-License-Identifier: MIT
// The device behind the text screen of mode 3, supplied by the platform: the
// terminal the program runs in (platform/terminal), the page's text element
// (platform/web). console.cpp is the front that the program calls; it handles
// capture and scripted keys itself and passes the rest to the device
// registered with set_text_device.
#pragma once
#include <cstdint>
#include <string>

namespace ag::host {

class TextDevice {
public:
    virtual ~TextDevice() = default;
    // Code page 437 bytes at the cursor ('\r' and '\n' move it).
    virtual void write(const std::string& cp437) = 0;
    // Eight characters written into the cells from (row, column) on, without
    // moving the cursor.
    virtual void write_at(uint32_t row, uint32_t column, const char* text) = 0;
    virtual void clear() = 0;
    // Waits for one key; key_end_of_input when none can come.
    virtual int read_key() = 0;
    // Puts the device back the way the program found it. Called from signal
    // handlers too, so it must be async-signal-safe.
    virtual void restore() = 0;
};

// The device used from now on; it must live until the program ends (the
// signal handlers reach it). nullptr: none, text goes nowhere and no key
// comes.
void set_text_device(TextDevice* device);
TextDevice* text_device();

}  // namespace ag::host
