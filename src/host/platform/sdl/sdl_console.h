// SPDX-License-Identifier: MIT
// The text screen in the desktop program's window: the 80x25 cells of mode 3
// drawn with the text-mode font, keys typed into the window.
#pragma once

namespace ag::host {

// Makes the window the machine's text device. From the first text on, the
// window is open; switching to mode 0x13 and back keeps it.
void use_window_console();
bool window_console_in_use();
// The display tells the text screen when the frame of mode 0x13 takes the
// window and when it gives it back.
void window_console_graphics(bool on);

// After the show: keeps the window with the banner and the code until a key
// or until the viewer closes it. Returns at once when the window is closed.
void wait_for_key_or_close();

}  // namespace ag::host
