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

// Every turn the program gives the browser is bracketed by these two: the
// work between two turns is measured (while the show runs), and how long
// the next stretch may last is reckoned from the turn's end.
void web_turn_begins();
void web_turn_ends();

// The stretches of work between two turns while the show runs: how many,
// the longest (ms), and how many went past the page's work budget
// (AG.workBudget) and past a 60 Hz display's frame (a paint lost).
struct WebWorkStats {
    uint64_t stretches = 0;
    double longest_ms = 0;
    uint64_t over_budget = 0;
    uint64_t over_frame = 0;
};
WebWorkStats web_work_stats();
void reset_web_work_stats();

// The page's state for styling and tests: document.body.dataset.state.
void web_set_state(const char* state);

}  // namespace ag::host
