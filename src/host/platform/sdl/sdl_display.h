// SPDX-License-Identifier: MIT
// The window that shows the virtual display: an SDL2 window in the 4:3 shape
// of the original screen, sharp-scaled, fullscreen on F11 or Alt+Enter
// (sdl_window.h).
#pragma once
#include <memory>
#include <string>

#include "host/machine/display.h"

namespace ag::host {

// Initialises SDL's video; false with a reason when there is no display.
bool sdl_video_available(std::string& why);
// The window as the display of mode 0x13 (the window's options in
// sdl_window.h; a width and height here override its size).
std::unique_ptr<DisplayBackend> make_sdl_display(int width = 0, int height = 0);

}  // namespace ag::host
