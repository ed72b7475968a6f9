// SPDX-License-Identifier: MIT
// The display in the browser: the page's 320x200 canvas, one canvas pixel per
// screen pixel, the palette applied here. Key events reach the keyboard port
// from the page directly (ag_web_scan_code), so pumping events means handing
// the browser its turn until the next animation frame.
#include <emscripten.h>

#include <array>

#include "host/machine/display.h"
#include "host/machine/keyboard.h"
#include "host/machine/timer.h"
#include "host/machine/viewer_input.h"
#include "host/platform/web/web_host.h"

EM_JS(void, ag_js_set_graphics, (int on), { AG.setGraphics(on != 0); });
EM_JS(void, ag_js_put_frame, (const uint8_t* rgba), { AG.putFrame(rgba); });
EM_ASYNC_JS(void, ag_js_next_frame, (), { await AG.nextFrame(); });
EM_JS(void, ag_js_set_state, (const char* state), { AG.setState(UTF8ToString(state)); });
// Milliseconds the program may go on working, having had control back since
// `resumed` (performance.now()), before the browser's turn is due.
EM_JS(double, ag_js_turn_left, (double resumed), { return AG.turnLeft(resumed); });
EM_JS(double, ag_js_work_budget, (), { return AG.workBudget; });
// A stretch of work past the budget: when it began and how long it took.
EM_JS(void, ag_js_note_long_work, (double began, double ms), { AG.noteLongWork(began, ms); });

namespace ag::host {

namespace {

// Bytes R, G, B, A of each pixel in memory (little-endian words).
std::array<uint32_t, screen_bytes> rgba;

// The stretches of work between two turns the program gives the browser,
// while the show runs (the timer programmed): the page paints only in
// those turns.
struct Turns {
    double resumed = 0;   // performance.now() when the program last got control back
    bool counting = false;  // that stretch began while the show ran
    WebWorkStats stats;
};

Turns& turns() {
    static Turns t;
    return t;
}

class WebDisplay final : public DisplayBackend {
public:
    bool open(std::string&) override {
        ag_js_set_graphics(1);
        return true;
    }
    void close() override { ag_js_set_graphics(0); }
    void show(const uint8_t* pixels, const uint8_t* palette) override { web_put_frame(pixels, palette); }
    void pump_events() override {
        web_turn_begins();
        ag_js_next_frame();
        web_turn_ends();
    }
    // A short turn for the browser (its audio requests run, and its painting
    // when an animation frame is due) without waiting for one.
    void wait_a_moment() override {
        web_turn_begins();
        emscripten_sleep(2);
        web_turn_ends();
    }
    double turn_left_seconds() override { return ag_js_turn_left(turns().resumed) / 1000.0; }
    // The page presents in its turns, one per animation frame (60 a second
    // on most displays).
    double present_hold_seconds() override { return 1.0 / 60.0; }
};

}  // namespace

std::unique_ptr<DisplayBackend> make_web_display() { return std::make_unique<WebDisplay>(); }

void web_put_frame(const uint8_t* pixels, const uint8_t* palette) {
    std::array<uint32_t, 256> colour;
    for (int i = 0; i < 256; ++i) {
        colour[static_cast<std::size_t>(i)] = uint32_t{expand6(palette[3 * i])} |
                                              uint32_t{expand6(palette[3 * i + 1])} << 8 |
                                              uint32_t{expand6(palette[3 * i + 2])} << 16 | 0xFF000000u;
    }
    for (std::size_t p = 0; p < rgba.size(); ++p) rgba[p] = colour[pixels[p]];
    ag_js_put_frame(reinterpret_cast<const uint8_t*>(rgba.data()));
}

void web_yield() {
    web_turn_begins();
    emscripten_sleep(0);
    web_turn_ends();
}

void web_turn_begins() {
    Turns& t = turns();
    if (!t.counting) return;
    const double work = emscripten_get_now() - t.resumed;
    WebWorkStats& s = t.stats;
    ++s.stretches;
    if (work > s.longest_ms) s.longest_ms = work;
    if (work > ag_js_work_budget()) {
        ++s.over_budget;
        ag_js_note_long_work(t.resumed, work);
    }
    if (work > 1000.0 / 60.0) ++s.over_frame;
}

void web_turn_ends() {
    Turns& t = turns();
    t.resumed = emscripten_get_now();
    t.counting = timer_programmed() && video_mode() == 0x13;
}

WebWorkStats web_work_stats() { return turns().stats; }
void reset_web_work_stats() { turns().stats = WebWorkStats{}; }

void web_set_state(const char* state) { ag_js_set_state(state); }

}  // namespace ag::host

// Called by the page for every key that goes down or up while the show runs.
extern "C" EMSCRIPTEN_KEEPALIVE void ag_web_scan_code(int code) {
    ag::host::feed_scan_code(static_cast<uint8_t>(code));
    // Esc ends a paused show at once too.
    if (code == ag::host::scan_esc) ag::host::request_frame_loop_attention();
}
