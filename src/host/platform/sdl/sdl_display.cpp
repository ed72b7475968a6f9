// SPDX-License-Identifier: MIT
#include "host/platform/sdl/sdl_display.h"

#include <SDL.h>
#include <algorithm>
#include <array>

#include "host/machine/keyboard.h"

namespace ag::host {

namespace {

// SDL scancodes to the PC keyboard's make codes (set 1) for the keys a user
// may press; everything else sends nothing.
uint8_t pc_scan_code(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_1: return 0x02;
    case SDL_SCANCODE_2: return 0x03;
    case SDL_SCANCODE_3: return 0x04;
    case SDL_SCANCODE_4: return 0x05;
    case SDL_SCANCODE_5: return 0x06;
    case SDL_SCANCODE_6: return 0x07;
    case SDL_SCANCODE_7: return 0x08;
    case SDL_SCANCODE_8: return 0x09;
    case SDL_SCANCODE_9: return 0x0A;
    case SDL_SCANCODE_0: return 0x0B;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_Q: return 0x10;
    case SDL_SCANCODE_W: return 0x11;
    case SDL_SCANCODE_E: return 0x12;
    case SDL_SCANCODE_R: return 0x13;
    case SDL_SCANCODE_T: return 0x14;
    case SDL_SCANCODE_Y: return 0x15;
    case SDL_SCANCODE_U: return 0x16;
    case SDL_SCANCODE_I: return 0x17;
    case SDL_SCANCODE_O: return 0x18;
    case SDL_SCANCODE_P: return 0x19;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_A: return 0x1E;
    case SDL_SCANCODE_S: return 0x1F;
    case SDL_SCANCODE_D: return 0x20;
    case SDL_SCANCODE_F: return 0x21;
    case SDL_SCANCODE_G: return 0x22;
    case SDL_SCANCODE_H: return 0x23;
    case SDL_SCANCODE_J: return 0x24;
    case SDL_SCANCODE_K: return 0x25;
    case SDL_SCANCODE_L: return 0x26;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_Z: return 0x2C;
    case SDL_SCANCODE_X: return 0x2D;
    case SDL_SCANCODE_C: return 0x2E;
    case SDL_SCANCODE_V: return 0x2F;
    case SDL_SCANCODE_B: return 0x30;
    case SDL_SCANCODE_N: return 0x31;
    case SDL_SCANCODE_M: return 0x32;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    default: return 0;
    }
}

class SdlDisplay final : public DisplayBackend {
public:
    SdlDisplay(int w, int h) : width_(w), height_(h) {}
    ~SdlDisplay() override { close(); }

    bool open(std::string& error) override {
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        window_ = SDL_CreateWindow("Afterglow - vuox", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width_,
                                   height_, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) {
            error = SDL_GetError();
            return false;
        }
        SDL_SetWindowMinimumSize(window_, 320, 240);
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) {
            error = SDL_GetError();
            close();
            return false;
        }
        // The frame, then a nearest-neighbour enlargement by a whole factor,
        // then one smooth scale to the window: sharp pixels without uneven rows.
        frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   screen_width, screen_height);
        if (!frame_) {
            error = SDL_GetError();
            close();
            return false;
        }
        SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
        // A software renderer scales slowly: there one nearest-neighbour
        // scale straight to the window is the better trade.
        SDL_RendererInfo info;
        software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
        SDL_ShowCursor(SDL_DISABLE);
        return true;
    }

    void close() override {
        if (big_) SDL_DestroyTexture(big_);
        if (frame_) SDL_DestroyTexture(frame_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        big_ = frame_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        big_factor_ = -1;
    }

    void show(const uint8_t* pixels, const uint8_t* palette) override {
        if (!renderer_) return;
        std::array<uint32_t, 256> rgb;
        for (int i = 0; i < 256; ++i) {
            rgb[static_cast<std::size_t>(i)] = 0xFF000000u | (uint32_t(expand6(palette[i * 3])) << 16) |
                                               (uint32_t(expand6(palette[i * 3 + 1])) << 8) |
                                               expand6(palette[i * 3 + 2]);
        }
        void* dst;
        int pitch;
        if (SDL_LockTexture(frame_, nullptr, &dst, &pitch) == 0) {
            for (int y = 0; y < screen_height; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) + y * pitch);
                const uint8_t* src = pixels + y * screen_width;
                for (int x = 0; x < screen_width; ++x) row[x] = rgb[src[x]];
            }
            SDL_UnlockTexture(frame_);
        }
        int ww, wh;
        SDL_GetRendererOutputSize(renderer_, &ww, &wh);
        // Largest 4:3 rectangle in the window.
        int dw = ww, dh = ww * 3 / 4;
        if (dh > wh) {
            dh = wh;
            dw = wh * 4 / 3;
        }
        SDL_Rect dest{(ww - dw) / 2, (wh - dh) / 2, dw, dh};
        int factor = std::max(1, std::max((dw + screen_width - 1) / screen_width, (dh + screen_height - 1) / screen_height));
        if (software_) factor = 0;
        if (factor != big_factor_) {
            if (big_) SDL_DestroyTexture(big_);
            big_ = nullptr;
            if (factor > 0) {
                big_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                         screen_width * factor, screen_height * factor);
            }
            if (big_) SDL_SetTextureScaleMode(big_, SDL_ScaleModeLinear);
            big_factor_ = factor;
        }
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        if (big_) {
            SDL_SetRenderTarget(renderer_, big_);
            SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            SDL_RenderClear(renderer_);
            SDL_RenderCopy(renderer_, big_, nullptr, &dest);
        } else {
            SDL_RenderClear(renderer_);
            SDL_RenderCopy(renderer_, frame_, nullptr, &dest);
        }
        SDL_RenderPresent(renderer_);
    }

    void pump_events() override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT:
                feed_scan_code(0x01);  // closing the window acts as Esc
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) feed_scan_code(0x01);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                SDL_Scancode sc = e.key.keysym.scancode;
                bool down = e.type == SDL_KEYDOWN;
                bool alt_enter = sc == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT);
                if (down && !e.key.repeat && (sc == SDL_SCANCODE_F11 || alt_enter)) {
                    toggle_fullscreen();
                    break;
                }
                if (alt_enter) break;
                uint8_t code = pc_scan_code(sc);
                if (code) feed_scan_code(down ? code : static_cast<uint8_t>(code | 0x80));
                break;
            }
            default:
                break;
            }
        }
    }

private:
    void toggle_fullscreen() {
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }

    int width_, height_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_ = nullptr;
    SDL_Texture* big_ = nullptr;
    int big_factor_ = -1;
    bool fullscreen_ = false;
    bool software_ = false;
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
    return std::make_unique<SdlDisplay>(width, height);
}

}  // namespace ag::host
