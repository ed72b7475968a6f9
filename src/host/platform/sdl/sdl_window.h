// SPDX-License-Identifier: MIT
// The desktop program's one window, shared by the display adapter's two
// modes: the 320x200 frame of mode 0x13 and the 80x25 text screen of mode 3.
// Both are shown by one rule: enlarged by the largest whole factor that fits
// the 4:3 box, nearest neighbour, then one smooth scale to the box.
#pragma once
#include <cstdint>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace ag::host {

class TextScreen;

struct WindowOptions {
    int width = 0, height = 0;  // 0: the largest 4:3 size that fits the screen, at most 4x
    int scale = 0;              // instead, 320N x 240N
    bool fullscreen = false;
    int display = 0;            // which screen (SDL's display index)
    const unsigned char* icon_rgb = nullptr;  // the window's icon: icon_size^2 RGB pixels
    int icon_size = 0;
};

// The window size the options ask for on a screen whose usable area is
// usable_w x usable_h (decorations not counted): an explicit size, or 320N x
// 240N, or the largest 4:3 size that fits with room for the title bar, at
// most 1280x960 and at least 320x240.
void window_size_for(const WindowOptions& o, int usable_w, int usable_h, int& w, int& h);

// The integer enlargement of a w x h source shown in a box of box_w x
// box_h pixels: the largest whole factor whose enlargement fits the box (at
// least 1).
int whole_factor(int w, int h, int box_w, int box_h);

// The largest 4:3 rectangle centred in an out_w x out_h output.
void four_by_three_box(int out_w, int out_h, int& x, int& y, int& w, int& h);

class SdlWindow {
public:
    void set_options(const WindowOptions& o) { options_ = o; }
    const WindowOptions& options() const { return options_; }

    // Opens the window if it is not open; false with a reason when it cannot.
    // Once the viewer has closed the window it stays closed: this returns
    // true and nothing is shown.
    bool open(std::string& error);
    void close();
    bool is_open() const { return window_ != nullptr; }
    bool closed_by_viewer() const { return closed_by_viewer_; }

    void show_frame(const uint8_t* pixels, const uint8_t* palette);
    void show_text(const TextScreen& screen, bool cursor);

    // Handles the window's events. In graphics mode keys go to the keyboard
    // port as scan codes; in text mode they become characters for take_key.
    // Closing the window acts as Esc in graphics mode and ends the input in
    // text mode. Waits up to timeout_ms for the first event (0: no wait).
    void pump_events(bool text_mode, int timeout_ms = 0);
    // The next character typed in text mode, or -1.
    int take_key();

private:
    void present(int source_w, int source_h);
    void toggle_fullscreen();
    bool ensure_texture(int w, int h);

    WindowOptions options_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* source_ = nullptr;  // the frame or the text screen, 1:1
    int source_w_ = 0, source_h_ = 0;
    SDL_Texture* big_ = nullptr;     // the whole-factor enlargement
    int big_w_ = 0, big_h_ = 0;
    bool software_ = false;
    bool fullscreen_ = false;
    bool closed_by_viewer_ = false;
    unsigned title_seen_ = 0;
    int keys_[32] = {};
    int key_head_ = 0, key_count_ = 0;
};

SdlWindow& sdl_window();

}  // namespace ag::host
