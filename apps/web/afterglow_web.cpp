// SPDX-License-Identifier: MIT
// afterglow in a web page: the same program as the desktop's afterglow, on
// the browser back end of the virtual PC. The page turns its address's
// options into arguments:
//   --card sb|sbpro|gus|none   the sound choice, made without the menu
//   --render TICK [--seed N]   the show in virtual time up to the frame that
//                              afterglow-render --png-at TICK writes, left on
//                              the canvas (the renderer's default pacing)
//   --t SECONDS|MM:SS          the first viewing starts live at that moment
//                              of the show (0 <= t < 130 s, one decimal at
//                              most), once the visitor has started it
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/clock.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/timer.h"
#include "host/platform/web/web_host.h"
#include "runtime/buffers.h"
#include "runtime/main_sequence.h"
#include "runtime/sound_dialogue.h"
#include "runtime/timeline.h"
#include "viewer/seek.h"
#include "viewer/viewer.h"

// Test hook: the page records each frame drawn in real time when asked
// (window.afterglowFrameHashes).
EM_JS(int, ag_js_recording_frames, (), { return AG.recordingFrames() ? 1 : 0; });
EM_JS(void, ag_js_record_frame, (double index, double tick, uint32_t high, uint32_t low),
      { AG.recordFrame(index, tick, high, low); });

// A link with a card still waits for the visitor's first gesture.
EM_JS(int, ag_js_start_waiting, (), { return AG.startWaiting() ? 1 : 0; });

// Resolves when the viewer asks to watch the show again.
EM_ASYNC_JS(void, ag_js_wait_for_restart, (), { await AG.waitForRestart(); });

namespace {

constexpr const char* render_wav_path = "/afterglow-render.wav";

struct Options {
    std::optional<uint8_t> card;  // the player's device number, or no_sound
    std::optional<uint64_t> render_tick;
    uint64_t seed = 1;
    std::optional<uint32_t> start_tick;  // from --t
    std::string start_text;               // --t as given
};

constexpr uint32_t show_seconds = ag::show_end_tick / ag::ticks_per_second;

bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool parse_u64(const std::string& s, uint64_t& v) {
    if (s.empty() || s.size() > 20 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    errno = 0;
    unsigned long long n = std::strtoull(s.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    v = n;
    return true;
}

// A moment of the show as a tick: SECONDS with at most one decimal
// ("65", "65.3") or MM:SS ("1:05", "01:05"), before the show's end. Tenths
// of a second are whole ticks (3 each), so the tick is exactly round(t * 30).
std::optional<uint32_t> parse_moment(const std::string& s) {
    uint32_t tenths = 0;
    const std::size_t colon = s.find(':');
    const std::size_t dot = s.find('.');
    if (colon != std::string::npos) {
        const std::string mm = s.substr(0, colon), ss = s.substr(colon + 1);
        if (!all_digits(mm) || mm.size() > 2 || !all_digits(ss) || ss.size() != 2) return std::nullopt;
        const uint32_t m = static_cast<uint32_t>(std::stoul(mm)), sec = static_cast<uint32_t>(std::stoul(ss));
        if (sec >= 60) return std::nullopt;
        tenths = (m * 60 + sec) * 10;
    } else {
        const std::string whole = s.substr(0, dot);
        const std::string fraction = dot == std::string::npos ? "" : s.substr(dot + 1);
        if (!all_digits(whole) || whole.size() > 3) return std::nullopt;
        if (dot != std::string::npos && (fraction.size() != 1 || !all_digits(fraction))) return std::nullopt;
        tenths = static_cast<uint32_t>(std::stoul(whole)) * 10 + (fraction.empty() ? 0 : fraction[0] - '0');
    }
    if (tenths >= show_seconds * 10) return std::nullopt;
    return tenths * (ag::ticks_per_second / 10);
}

// An option's value as the error line shows it: printable ASCII, short
// enough for the line to fit the 80 columns.
std::string shown(const std::string& value) {
    std::string out;
    for (unsigned char c : value) out += c >= 0x20 && c < 0x7F && c != '$' ? static_cast<char>(c) : '?';
    return out.size() > 20 ? out.substr(0, 17) + "..." : out;
}

// One line on the text screen; the page shows it instead of the show.
void say_error(const std::string& name, const std::string& value, const std::string& advice) {
    std::string text = "afterglow: " + name + "=" + shown(value) + ": " + advice + "\r\n$";
    ag::host::print_dollar_string(text.c_str());
    ag::host::web_set_state("error");
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value = i + 1 < argc ? argv[++i] : "";
        if (name == "--card") {
            if (value == "sb") o.card = 0;
            else if (value == "gus") o.card = 1;
            else if (value == "sbpro") o.card = 2;
            else if (value == "none") o.card = ag::no_sound;
            else {
                say_error("card", value, "use sb, sbpro, gus or none.");
                return std::nullopt;
            }
        } else if (name == "--render") {
            uint64_t t;
            if (!parse_u64(value, t)) {
                say_error("render", value, "use a tick from 0 on (3900 is the end).");
                return std::nullopt;
            }
            o.render_tick = t;
        } else if (name == "--t") {
            o.start_text = value;
            o.start_tick = parse_moment(value);
            if (!o.start_tick) {
                say_error("t", value, "use seconds from 0 to 129.9 or MM:SS.");
                return std::nullopt;
            }
        } else if (name == "--seed") {
            if (!parse_u64(value, o.seed)) {
                say_error("seed", value, "use a whole number from 0 to 2^64-1.");
                return std::nullopt;
            }
        } else {
            say_error(name, value, "not an option of this page.");
            return std::nullopt;
        }
    }
    // A render shows one moment in virtual time; a start time is for watching.
    if (o.start_tick && o.render_tick) {
        say_error("t", o.start_text, "not together with render=.");
        return std::nullopt;
    }
    return o;
}

// The show in virtual time up to the frame the renderer's --png-at TICK
// writes (or the show's last frame), with what the card plays going to a
// WAV file in the page's memory.
void render(const Options& o) {
    using namespace ag;
    reset_everything();
    host::set_virtual_time(host::reference_ticks_per_step, host::reference_frames_per_step, o.seed);
    host::set_display_backend(nullptr);
    host::capture_console(true);
    run_options.preset_sound_card = o.card.value_or(no_sound);
    if (run_options.preset_sound_card != no_sound) {
        std::string why;
        host::start_virtual_audio(render_wav_path, why);
    }
    const uint64_t target = *o.render_tick;
    run_options.end_tick = static_cast<uint32_t>(std::min<uint64_t>(target, show_end_tick));
    host::web_set_state("rendering");

    static std::array<uint8_t, host::screen_bytes> frame;
    static std::array<uint8_t, 768> palette;
    bool captured = false;
    double last_yield = emscripten_get_now();
    host::set_frame_listener([&](const uint8_t* pixels, const uint8_t* pal) {
        if (captured) return;
        std::memcpy(frame.data(), pixels, frame.size());
        std::memcpy(palette.data(), pal, palette.size());
        if (tick_count >= target) captured = true;
        // Now and then the page gets its turn and a glimpse of the progress.
        if (emscripten_get_now() - last_yield > 100.0) {
            host::web_put_frame(frame.data(), palette.data());
            host::web_yield();
            last_yield = emscripten_get_now();
        }
    });
    host::run_program([] { demo_main(); });
    host::set_frame_listener(nullptr);
    host::finish_virtual_audio();
    host::web_put_frame(frame.data(), palette.data());
    host::web_set_state("rendered");
}

// The show in real time, as on the desktop; afterwards the banner and the
// code stay on the text screen until the viewer asks to watch again.
void watch(const Options& o) {
    using namespace ag;
    for (bool first = true;; first = false) {
        reset_everything();
        host::set_real_time();
        install_seek_engine();  // pause and seeking, on snapshots of the show
        host::set_display_backend(host::make_web_display());
        host::set_present_cap(0);  // the browser's animation frames pace the presents
        host::set_frame_listener([](const uint8_t* pixels, const uint8_t* palette) {
            if (!ag_js_recording_frames()) return;
            uint64_t h = host::frame_hash(pixels, palette);
            ag_js_record_frame(static_cast<double>(host::timer_frame_index()),
                               static_cast<double>(host::timer_ticks_delivered()), static_cast<uint32_t>(h >> 32),
                               static_cast<uint32_t>(h));
        });
        if (o.card) {
            // As with an announced card: the greeting, then no questions;
            // the port and IRQ are the dialogue's first answers.
            host::print_dollar_string(greeting_text);
            run_options.preset_sound_card = *o.card;
            sound_irq = irq_choices[0];
            sound_port = port_choices[0];
        }
        // A link to a moment starts its first viewing there; watching again
        // starts at the beginning (the reset forgets the start tick).
        if (first && o.start_tick) viewer_set_start_tick(*o.start_tick);
        // A link with a card starts at the visitor's first gesture: until
        // then the start-up, the baseline, the show's first state and the
        // way to the link's moment are done, and snapshots made ahead, so
        // the gesture only lets the show go (ag_web_start).
        if (first && ag_js_start_waiting()) viewer_hold_start();
        host::web_set_state("running");
        host::reset_web_work_stats();
        host::run_program([] { demo_main(); });
        host::web_set_state("ended");
        ag_js_wait_for_restart();
        host::clear_text_screen();
    }
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t ag_web_tick() { return ag::tick_count; }
extern "C" EMSCRIPTEN_KEEPALIVE double ag_web_shown_tick() {
    return static_cast<double>(ag::host::shown_tick());
}
// The page hidden (1) or shown (0): the machine's clock stops and goes on
// (shown again while the viewer has paused the show, it stays paused: that
// pause is a reason of its own).
extern "C" EMSCRIPTEN_KEEPALIVE void ag_web_pause(int hidden) { ag::host::set_machine_paused(hidden != 0); }

// The visitor's first gesture: a show held for it starts.
extern "C" EMSCRIPTEN_KEEPALIVE void ag_web_start() {
    ag::host::reset_web_work_stats();  // the waiting's long slices are not the show's
    ag::viewer_release_start();
}

// A show held for the gesture is ready: the link's moment prepared.
extern "C" EMSCRIPTEN_KEEPALIVE int ag_web_start_ready() { return ag::viewer_start_ready() ? 1 : 0; }

// The viewer's controls (the page's keys and timeline).
extern "C" EMSCRIPTEN_KEEPALIVE void ag_web_viewer_command(int command) {
    if (command >= static_cast<int>(ag::ViewerCommand::toggle_pause) && command <= static_cast<int>(ag::ViewerCommand::home))
        ag::viewer_command(static_cast<ag::ViewerCommand>(command));
}
extern "C" EMSCRIPTEN_KEEPALIVE void ag_web_viewer_seek(uint32_t tick) { ag::viewer_seek(tick); }
extern "C" EMSCRIPTEN_KEEPALIVE int ag_web_viewer_paused() { return ag::viewer_paused() ? 1 : 0; }
extern "C" EMSCRIPTEN_KEEPALIVE int ag_web_viewer_in_show() { return ag::viewer_in_show() ? 1 : 0; }
extern "C" EMSCRIPTEN_KEEPALIVE int ag_web_viewer_seeking() { return ag::viewer_seeking() ? 1 : 0; }
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t ag_web_viewer_tick() { return ag::viewer_tick(); }
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t ag_web_viewer_phase() { return ag::viewer_phase(); }
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t ag_web_viewer_phase_start(uint32_t phase) {
    return ag::viewer_phase_start(phase);
}
// How far the seek engine's snapshots made ahead reach (a tick; the show's
// end once they all exist), and the time of the last seek in ms.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t ag_web_seek_ahead_tick() {
    const ag::SeekStats s = ag::seek_stats();
    return s.ahead_done ? ag::show_end_tick : s.ahead_tick;
}
extern "C" EMSCRIPTEN_KEEPALIVE double ag_web_seek_last_ms() { return ag::seek_stats().last_seek_ms; }
// The window's title as UTF-8, valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* ag_web_viewer_title() {
    static std::string title;
    title = ag::viewer_title();
    return title.c_str();
}
// The sound choice of this viewing: the player's device number (0 Sound
// Blaster, 1 Ultrasound, 2 Sound Blaster Pro) or no_sound.
extern "C" EMSCRIPTEN_KEEPALIVE int ag_web_sound_card() { return ag::sound_card; }
// Tests: the machine's wall clock (no sound) at this rate of real time.
extern "C" EMSCRIPTEN_KEEPALIVE void ag_web_clock_rate(double rate) { ag::host::set_wall_clock_rate(rate); }
extern "C" EMSCRIPTEN_KEEPALIVE double ag_web_frames_drawn() {
    return static_cast<double>(ag::host::frames_shown());
}
// The stretches of work between two of the program's turns to the browser
// in this viewing: how many, the longest (ms), how many went past the
// page's work budget and past a 60 Hz display's frame.
extern "C" EMSCRIPTEN_KEEPALIVE double ag_web_work_stretches() {
    return static_cast<double>(ag::host::web_work_stats().stretches);
}
extern "C" EMSCRIPTEN_KEEPALIVE double ag_web_work_longest_ms() { return ag::host::web_work_stats().longest_ms; }
extern "C" EMSCRIPTEN_KEEPALIVE double ag_web_work_over_budget() {
    return static_cast<double>(ag::host::web_work_stats().over_budget);
}
extern "C" EMSCRIPTEN_KEEPALIVE double ag_web_work_over_frame() {
    return static_cast<double>(ag::host::web_work_stats().over_frame);
}
// What a host too slow for the reference pace gives up, in this viewing:
// frames drawn but never shown, and frames never drawn.
extern "C" EMSCRIPTEN_KEEPALIVE double ag_web_presents_dropped() {
    return static_cast<double>(ag::host::presents_dropped());
}
extern "C" EMSCRIPTEN_KEEPALIVE double ag_web_frames_skipped() {
    return static_cast<double>(ag::host::timer_frames_skipped());
}

int main(int argc, char** argv) {
    // The page's platform: its text element and its WebAudio (the canvas is
    // the display while the show runs).
    ag::host::use_web_console();
    ag::host::set_audio_device(ag::host::make_web_audio());
    std::optional<Options> o = parse(argc, argv);
    if (!o) return 0;
    if (o->render_tick)
        render(*o);
    else
        watch(*o);
    return 0;
}

// The start-up tables, for comparing them with the desktop build's.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* ag_web_tunnel_table() { return ag::tunnel_table; }
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* ag_web_radial_table() { return ag::radial_table; }
