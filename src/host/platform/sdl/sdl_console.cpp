// SPDX-License-Identifier: MIT
#include "host/platform/sdl/sdl_console.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/machine/console.h"
#include "host/machine/text_device.h"
#include "host/machine/text_screen.h"
#include "host/platform/sdl/sdl_window.h"

namespace ag::host {

namespace {

// How long the key reader waits for the window's events at a time.
constexpr int wait_slice_ms = 100;

// Each change redraws the window without the cursor. Only read_key draws the cursor.
class WindowConsole final : public TextDevice {
public:
    void write(const std::string& cp437) override {
        screen_.write(cp437);
        draw(false);
    }
    void write_at(uint32_t row, uint32_t column, const char* text) override {
        screen_.write_at(static_cast<int>(row), static_cast<int>(column), text);
        draw(false);
    }
    void clear() override {
        screen_.clear();
        draw(false);
    }
    int read_key() override {
        SdlWindow& w = sdl_window();
        for (;;) {
            // Redraws with the cursor, then waits up to wait_slice_ms for events before checking
            // for a key again. A window closed by the viewer ends input.
            draw(true);
            int k = w.take_key();
            if (k >= 0) return k;
            if (w.closed_by_viewer()) return key_end_of_input;
            w.pump_events(true, wait_slice_ms);
        }
    }
    void restore() override {}

    // Shows the cells unless the frame of mode 0x13 is on the window.
    void draw(bool cursor) {
        // Recording runs even while graphics own the window or the window cannot open.
        record();
        SdlWindow& w = sdl_window();
        std::string error;
        // Opening is tried on every draw, so the first text opens the window. While graphics_ is
        // set, the mode 0x13 frame keeps the window.
        if (graphics_ || !w.open(error) || !w.is_open()) return;
        w.show_text(screen_, cursor);
        w.pump_events(true);
    }
    void set_graphics(bool on) { graphics_ = on; }

    // Test hook: with AFTERGLOW_TEXT_SCREEN_FILE set, the screen's text as
    // UTF-8 is written to that file whenever it changes.
    void record() {
        // Static, so the environment is read once per process and later changes are ignored.
        static const char* path = std::getenv("AFTERGLOW_TEXT_SCREEN_FILE");
        if (!path || !*path) return;
        std::string text = screen_.to_utf8();
        // Written only when the text differs. "wb" rewrites the whole file each time.
        if (text == recorded_) return;
        recorded_ = text;
        if (std::FILE* f = std::fopen(path, "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }

private:
    TextScreen screen_;
    bool graphics_ = false;
    std::string recorded_;
};

// Null until use_window_console. console() holds the single instance.
WindowConsole* active = nullptr;

WindowConsole& console() {
    static WindowConsole c;
    return c;
}

}  // namespace

void use_window_console() {
    active = &console();
    set_text_device(active);
}

// True only when the window console is also the current text device, not merely when it has been
// made.
bool window_console_in_use() { return active != nullptr && text_device() == active; }

void window_console_graphics(bool on) {
    if (active) active->set_graphics(on);
}

void wait_for_key_or_close() {
    SdlWindow& w = sdl_window();
    if (!window_console_in_use() || !w.is_open()) return;
    // Drains keys typed earlier, so only a key pressed after this call ends the wait.
    while (w.take_key() >= 0) {
    }
    for (;;) {
        console().draw(false);
        // Ends on a key, on the viewer closing the window, or when the window is gone.
        if (w.take_key() >= 0 || w.closed_by_viewer() || !w.is_open()) return;
        w.pump_events(true, wait_slice_ms);
    }
}

}  // namespace ag::host
