// SPDX-License-Identifier: MIT
#include "host/platform/sdl/sdl_display.h"

#include <SDL.h>
#include <chrono>
#include <thread>

#include "host/machine/audio_out.h"
#include "host/platform/sdl/sdl_console.h"
#include "host/platform/sdl/sdl_window.h"

namespace ag::host {

namespace {

class SdlDisplay final : public DisplayBackend {
public:
    ~SdlDisplay() override { close(); }

    bool open(std::string& error) override {
        if (!sdl_window().open(error)) return false;
        window_console_graphics(true);
        return true;
    }

    // Mode 3: with the text screen in the window the window stays and shows
    // it; with the terminal as text screen the window goes.
    void close() override {
        window_console_graphics(false);
        if (!window_console_in_use()) sdl_window().close();
    }

    void show(const uint8_t* pixels, const uint8_t* palette) override { sdl_window().show_frame(pixels, palette); }

    void pump_events() override { sdl_window().pump_events(false); }

    // The frame loop's wait for the next frame's moment is when the audio
    // device's queue is fed (machine time is what the feed has given).
    void wait_a_moment() override {
        top_up_audio_device();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

}  // namespace

bool sdl_video_available(std::string& why) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    const char* asked_driver = SDL_getenv("SDL_VIDEODRIVER");
    const char* x_display = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    bool has_x = x_display && *x_display, has_wayland = wayland && *wayland;
    if (!(asked_driver && *asked_driver)) {
        if (!has_x && !has_wayland) {
            why = "no window system found: DISPLAY and WAYLAND_DISPLAY are not set";
            return false;
        }
        if (!has_wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing; accept
    // them only when the user asked for one by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    std::string name = driver ? driver : "";
    if ((name == "offscreen" || name == "dummy" || name == "evdev") && !(asked && *asked)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        why = "no window system found: DISPLAY and WAYLAND_DISPLAY are not set";
        return false;
    }
    return true;
}

std::unique_ptr<DisplayBackend> make_sdl_display(int width, int height) {
    if (width > 0 && height > 0) {
        WindowOptions o = sdl_window().options();
        o.width = width;
        o.height = height;
        sdl_window().set_options(o);
    }
    return std::make_unique<SdlDisplay>();
}

}  // namespace ag::host
