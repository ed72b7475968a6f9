// SPDX-License-Identifier: MIT
#include "host/machine/display.h"

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/machine/console.h"
#include "host/machine/cpu.h"

namespace ag::host {

namespace {

struct DisplayState {
    std::unique_ptr<DisplayBackend> backend;
    bool open = false;
    uint8_t mode = 3;
    std::string error;
    alignas(16) std::array<uint8_t, screen_bytes> vga{};
    std::array<uint8_t, 768> palette{};
    double cap_fps = 70.0;
    std::chrono::steady_clock::time_point last_show{};
    uint64_t shown = 0;
    FrameListener listener;
};

DisplayState& state() {
    static DisplayState s;
    return s;
}

}  // namespace

void set_display_backend(std::unique_ptr<DisplayBackend> backend) {
    DisplayState& s = state();
    if (s.backend && s.open) s.backend->close();
    s.open = false;
    s.backend = std::move(backend);
}

DisplayBackend* display_backend() { return state().backend.get(); }

bool set_video_mode(uint8_t mode) {
    DisplayState& s = state();
    if (mode == 0x13) {
        s.vga.fill(0);
        if (s.backend && !s.open) {
            if (!s.backend->open(s.error)) return false;
            s.open = true;
        }
        s.mode = 0x13;
        return true;
    }
    if (s.backend && s.open) s.backend->close();
    s.open = false;
    s.mode = 3;
    clear_text_screen();
    return true;
}

uint8_t video_mode() { return state().mode; }
std::string last_display_error() { return state().error; }

uint8_t* vga_memory() { return state().vga.data(); }

void write_palette(const uint8_t* palette768) {
    DisplayState& s = state();
    for (int i = 0; i < 768; ++i) s.palette[static_cast<std::size_t>(i)] = palette768[i] & 63;
}

const uint8_t* current_palette() { return state().palette.data(); }

void refresh_display() {
    DisplayState& s = state();
    if (s.backend && s.open) {
        if (s.cap_fps > 0 && time_mode() == TimeMode::real) {
            auto period = std::chrono::duration<double>(1.0 / s.cap_fps);
            auto next = s.last_show + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            auto now = std::chrono::steady_clock::now();
            if (now < next) std::this_thread::sleep_for(next - now);
        }
        s.last_show = std::chrono::steady_clock::now();
        s.backend->show(s.vga.data(), s.palette.data());
        s.backend->pump_events();
    }
    ++s.shown;
    if (s.listener) s.listener(s.vga.data(), s.palette.data());
}

void set_present_cap(double max_fps) { state().cap_fps = max_fps; }
uint64_t frames_shown() { return state().shown; }
void set_frame_listener(FrameListener listener) { state().listener = std::move(listener); }

void reset_display() {
    DisplayState& s = state();
    if (s.backend && s.open) s.backend->close();
    s.open = false;
    s.mode = 3;
    s.vga.fill(0);
    s.palette.fill(0);
    s.shown = 0;
    s.listener = nullptr;
}

}  // namespace ag::host
