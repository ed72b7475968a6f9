// SPDX-License-Identifier: MIT
// The virtual display adapter: mode 0x13 (320x200, 256 colours, a linear
// 64000-byte frame buffer) and mode 3 (80x25 text, which is the terminal).
// A back end shows the frame buffer: an SDL2 window, or nothing (headless).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ag::host {

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int screen_bytes = screen_width * screen_height;

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    // Opens the output; returns false with a reason when it cannot.
    virtual bool open(std::string& error) = 0;
    virtual void close() = 0;
    // Shows the frame buffer through the palette (6-bit components).
    virtual void show(const uint8_t* pixels, const uint8_t* palette) = 0;
    // Handles window events; key events go to the keyboard port.
    virtual void pump_events() = 0;
};

// The back end used from now on (nullptr: headless, nothing is shown).
void set_display_backend(std::unique_ptr<DisplayBackend> backend);
DisplayBackend* display_backend();

// Mode 0x13 opens the back end; mode 3 closes it and clears the terminal.
// Returns false when the graphics mode cannot be shown.
bool set_video_mode(uint8_t mode);
uint8_t video_mode();
std::string last_display_error();

// The frame buffer behind `vga_window` (64000 bytes).
uint8_t* vga_memory();
// Index 0 to the colour index port, then 768 bytes of 0..63 components.
void write_palette(const uint8_t* palette768);
const uint8_t* current_palette();

// Called after the program has copied a frame into the frame buffer: shows it
// (paced to at most max_fps in real time unless uncapped), pumps events and
// tells the frame listener.
void refresh_display();
void set_present_cap(double max_fps);  // 0 = uncapped
uint64_t frames_shown();

// Observer of each shown frame (frame buffer, palette); used by the renderer.
using FrameListener = std::function<void(const uint8_t* pixels, const uint8_t* palette)>;
void set_frame_listener(FrameListener listener);

// 6-bit palette component to 8 bits.
inline uint8_t expand6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

void reset_display();

}  // namespace ag::host
