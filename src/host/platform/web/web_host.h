// SPDX-License-Identifier: MIT
// The browser back end of the virtual PC (WebAssembly build): the page's
// canvas is the display, its text element the text screen, its key events
// the keyboard, WebAudio the audio device. The page side lives in
// web_host.js; these are the calls the program makes into it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/machine/audio_out.h"
#include "host/machine/display.h"

namespace ag::host {

// The canvas, shown in place of the text screen while mode 0x13 is on.
// Presents are paced by the browser's animation frames, at most 70 a second.
std::unique_ptr<DisplayBackend> make_web_display();

// Puts one frame (through its palette of 6-bit components) on the canvas.
void web_put_frame(const uint8_t* pixels, const uint8_t* palette);

// The page's text element as the machine's text device.
void use_web_console();

// WebAudio (a worklet fed by the page) as the machine's audio device.
std::unique_ptr<AudioDevice> make_web_audio();

// Hands control to the browser for a moment (its events, timers and audio
// requests run), then comes back.
void web_yield();

// The page's state for styling and tests: document.body.dataset.state.
void web_set_state(const char* state);

}  // namespace ag::host
