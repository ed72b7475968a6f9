// SPDX-License-Identifier: MIT
// afterglow: the show in a window, in real time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/clock.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/timer.h"
#include "host/platform/sdl/sdl_audio.h"
#include "host/platform/sdl/sdl_console.h"
#include "host/platform/sdl/sdl_display.h"
#include "host/platform/sdl/sdl_window.h"
#include "host/platform/terminal/terminal_console.h"
#include "runtime/main_sequence.h"
#include "runtime/sound_dialogue.h"
#include "viewer/seek.h"

// The window's icon, made at build time from the frame at the icon's tick.
namespace ag::embedded {
extern const unsigned char window_icon[];
extern const std::size_t window_icon_size;
}  // namespace ag::embedded

namespace {

// Prints the whole help text: to stdout for --help, which then exits with status 0, and to stderr
// after each command-line error.
void usage(FILE* out) {
    std::fprintf(out,
                 "usage: afterglow [options]\n"
                 "Plays the Afterglow show by vuox in a window (Esc ends it; F11 or Alt+Enter\n"
                 "toggles fullscreen). The greeting, the sound menu, the closing banner and the\n"
                 "code appear in the window; after the banner a key or closing the window ends\n"
                 "the program.\n"
                 "  --sound CARD       sb, sbpro, gus or none: skip the sound menu\n"
                 "  --irq N            the card's IRQ with --sound (2, 3, 5, 7, 11 or 15; default 2)\n"
                 "  --port HEX         the card's port with --sound (210 to 260; default 210)\n"
                 "  --console          the text screen in the terminal the program was started\n"
                 "                     from, as on the original machine, instead of the window\n"
                 "  --fullscreen       start fullscreen\n"
                 "  --window WxH       the window's size (default: the largest 4:3 size that fits\n"
                 "                     the screen, at most 1280x960)\n"
                 "  --scale N          instead, a window of 320N x 240N\n"
                 "  --display N        open on screen N (0 is the first)\n"
                 "  --audio-device NAME  play through this output device (default: the system's\n"
                 "                     default; if it goes away, the default takes over)\n"
                 "  --list-audio-devices  print the output devices' names and exit\n"
                 "  --volume N         0 to 100 (default 100)\n"
                 "  --uncapped         draw and present frames as fast as the machine allows\n"
                 "                     instead of exactly 70 per second of show (the refresh of\n"
                 "                     the original display mode); frames fade into the next,\n"
                 "                     so this changes the look: the trails get shorter, as on\n"
                 "                     a faster machine\n"
                 "  --help, --version\n"
                 "Picture and sound are kept in step by the sound being heard; the show pauses\n"
                 "while its window is minimised or hidden.\n"
                 "Keys during the show: Space pauses and goes on; Left and Right jump to the\n"
                 "start of the previous and next phase (Left within a second of a phase's start\n"
                 "goes to the one before); Shift with Left or Right jumps 5 s; Home goes back to\n"
                 "the show's first moment. While paused and just after a jump the window's title\n"
                 "says the time and the phase.\n"
                 "Test hooks: AFTERGLOW_FRAME_HASHES=FILE writes a line per frame drawn (index,\n"
                 "tick, hash); AFTERGLOW_PRESENT_LOG=FILE a line per frame presented (tick,\n"
                 "index, the moment heard and the machine's time, in seconds; then the frames\n"
                 "the cards have fed to the audio device, the frames the device has taken,\n"
                 "silence included, the underruns so far and the frames fed but still queued\n"
                 "in the device; then the system's monotonic clock in seconds, the frames\n"
                 "drawn, the presents dropped (drawn but never shown) and the frames skipped so\n"
                 "far; its last line, \"taken N\", the frames the device took in all).\n"
                 "The signal SIGUSR1 ends the show as Esc does.\n"
                 "Warning: parts of the show flash more than three times a second over much of\n"
                 "the screen.\n"
                 "To render the show without a display, use afterglow-render.\n");
}

// Reports a command-line error, prints the usage on stderr and exits with status 2, so no option
// handler goes on after calling it.
[[noreturn]] void bad(const std::string& message) {
    std::fprintf(stderr, "afterglow: %s\n", message.c_str());
    usage(stderr);
    std::exit(2);
}

// Everything parse() gathers from the command line; main copies the window and audio parts into
// the host layer before the show starts.
struct Options {
    bool uncapped = false;
    bool list_audio_devices = false;
    ag::host::AudioOptions audio;
    bool console = false;
    // Empty when no --sound was given, and the show then asks in its sound menu; a value skips the
    // menu, and only then do irq and port reach the runtime.
    std::optional<uint8_t> sound;  // the dialogue's card number, or no_sound
    // The defaults are the first entries of the choice tables; the *_given flags record whether
    // the user set them, so parse() can refuse --irq or --port without --sound.
    uint8_t irq = ag::irq_choices[0];
    uint16_t port = ag::port_choices[0];
    bool irq_given = false, port_given = false;
    ag::host::WindowOptions window;
};

// True only for a nonempty string that strtol consumes to its end: "12" passes, "12x" and "" fail.
// v is written even when the answer is false.
bool parse_int(const char* s, int base, long& v) {
    if (!s || !*s) return false;
    char* end = nullptr;
    v = std::strtol(s, &end, base);
    return end && *end == 0;
}

Options parse(int argc, char** argv) {
    Options o;
    // Moves i past the option's value so the loop skips it; when the option is the last argument,
    // bad() ends the program instead.
    auto value = [&](int& i) -> const char* {
        if (i + 1 >= argc) bad(std::string("option '") + argv[i] + "' needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        long v = 0;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::printf("afterglow %s (vuox, 2026)\n", AG_VERSION);
            std::exit(0);
        } else if (a == "--uncapped") {
            o.uncapped = true;
        } else if (a == "--console") {
            o.console = true;
        } else if (a == "--fullscreen") {
            o.window.fullscreen = true;
        } else if (a == "--sound") {
            const std::string c = value(i);
            // These are the sound dialogue's card numbers, not the order of the help text: sb is
            // 0, gus 1, sbpro 2.
            if (c == "sb") o.sound = 0;
            else if (c == "gus") o.sound = 1;
            else if (c == "sbpro") o.sound = 2;
            else if (c == "none") o.sound = ag::no_sound;
            else bad("--sound takes sb, sbpro, gus or none, not '" + c + "'");
        } else if (a == "--irq") {
            const char* s = value(i);
            bool ok = parse_int(s, 10, v);
            int k = 0;
            while (ok && k < 6 && ag::irq_choices[k] != v) ++k;
            if (!ok || k == 6) bad(std::string("--irq takes 2, 3, 5, 7, 11 or 15, not '") + s + "'");
            o.irq = ag::irq_choices[k];
            o.irq_given = true;
        } else if (a == "--port") {
            const char* s = value(i);
            std::string hex = s;
            // The port is read in hexadecimal with an optional trailing h and a leading 0x, so
            // "220", "220h" and "0x220h" all become "220", which is 0x220. A lone "h" is kept as
            // is and fails to parse.
            if (hex.size() > 1 && (hex.back() == 'h' || hex.back() == 'H')) hex.pop_back();
            if (hex.rfind("0x", 0) == 0) hex = hex.substr(2);
            bool ok = parse_int(hex.c_str(), 16, v);
            int k = 0;
            while (ok && k < 6 && ag::port_choices[k] != v) ++k;
            if (!ok || k == 6) bad(std::string("--port takes 210, 220, 230, 240, 250 or 260, not '") + s + "'");
            o.port = ag::port_choices[k];
            o.port_given = true;
        } else if (a == "--window") {
            const char* s = value(i);
            int w = 0, h = 0;
            char x = 0, extra = 0;
            // A count of exactly 3 means width, separator and height with nothing after them;
            // trailing text lets the last %c match and makes the count 4. "800x600" passes;
            // "800x600p", "800-600", anything under 320x240 and any side over 16384 are refused.
            if (std::sscanf(s, "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 320 ||
                h < 240 || w > 16384 || h > 16384)
                bad(std::string("--window takes WIDTHxHEIGHT, at least 320x240, not '") + s + "'");
            o.window.width = w;
            o.window.height = h;
        } else if (a == "--scale") {
            const char* s = value(i);
            if (!parse_int(s, 10, v) || v < 1 || v > 16) bad(std::string("--scale takes 1 to 16, not '") + s + "'");
            o.window.scale = static_cast<int>(v);
        } else if (a == "--audio-device") {
            o.audio.device = value(i);
            if (o.audio.device.empty()) bad("--audio-device needs a device's name (--list-audio-devices lists them)");
        } else if (a == "--list-audio-devices") {
            o.list_audio_devices = true;
        } else if (a == "--volume") {
            const char* s = value(i);
            if (!parse_int(s, 10, v) || v < 0 || v > 100) bad(std::string("--volume takes 0 to 100, not '") + s + "'");
            o.audio.volume = static_cast<int>(v);
        } else if (a == "--display") {
            const char* s = value(i);
            if (!parse_int(s, 10, v) || v < 0 || v > 63) bad(std::string("--display takes 0 to 63, not '") + s + "'");
            o.window.display = static_cast<int>(v);
        } else {
            bad("unknown option '" + a + "'");
        }
    }
    // Checked after the loop so the options may come in any order.
    if ((o.irq_given || o.port_given) && !o.sound) bad("--irq and --port go with --sound");
    // Both size options are recorded as they come, so only this check after the loop stops them
    // being given together.
    if (o.window.scale > 0 && o.window.width > 0) bad("--window and --scale both set the window's size: give one");
    return o;
}

}  // namespace

// Parses the options, lists audio devices if asked, then sets up the host machine (time, seeking,
// window, console, display, audio, pacing) before running the show. After the show it waits for a
// key and closes the window, and returns the show's own exit code.
int main(int argc, char** argv) {
    ag::host::open_standard_files();
    const Options o = parse(argc, argv);
    std::string why;
    // The device list is handled before the display check, so it works on a machine with no
    // display.
    if (o.list_audio_devices) {
        const std::vector<std::string> names = ag::host::sdl_audio_device_names(why);
        // Failure comes back through why: a nonempty why means there is no list to print.
        if (!why.empty()) {
            std::fprintf(stderr, "afterglow: no audio output (%s)\n", why.c_str());
            return 1;
        }
        for (const std::string& n : names) std::printf("%s\n", n.c_str());
        return 0;
    }
    if (!ag::host::sdl_video_available(why)) {
        std::fprintf(stderr,
                     "afterglow: no display available (%s); use afterglow-render to render the show "
                     "without one.\n",
                     why.c_str());
        return 1;
    }
    // Global state is reset first; the real-time clock and the seek engine are then installed on
    // the fresh state.
    ag::reset_everything();
    ag::host::set_real_time();
    // Pause and seeking (Space, Left, Right, Home), on snapshots of the show.
    ag::install_seek_engine();
    // A copy, because o is const and the icon is added only here.
    ag::host::WindowOptions window = o.window;
    window.icon_rgb = ag::embedded::window_icon;
    // The side passed is 64 only when the embedded data holds exactly 64*64 RGB triples (12288
    // bytes); any other size passes 0.
    window.icon_size = ag::embedded::window_icon_size == 64 * 64 * 3 ? 64 : 0;
    ag::host::sdl_window().set_options(window);
    // With --console the text screen goes to the terminal that started the program; otherwise it
    // is drawn in the window.
    if (o.console)
        ag::host::use_terminal_console();
    else
        ag::host::use_window_console();
    ag::host::set_display_backend(ag::host::make_sdl_display());
    ag::host::set_audio_device(ag::host::make_sdl_audio(o.audio));
    // Capped runs present 70 frames per second of show with reference pacing; --uncapped passes a
    // cap of 0 and turns reference pacing off.
    ag::host::set_present_cap(o.uncapped ? 0.0 : 70.0);
    ag::host::set_present_each_frame(true);
    ag::host::set_reference_pacing(!o.uncapped);
    // The greeting is printed here, and the card, IRQ and port are set in the runtime's globals
    // before demo_main runs.
    if (o.sound) {
        // As with an announced card: the greeting, then no questions.
        ag::host::print_dollar_string(ag::greeting_text);
        ag::run_options.preset_sound_card = *o.sound;
        ag::sound_irq = o.irq;
        ag::sound_port = o.port;
    }
    // Test hooks: what was drawn and what was presented, as the show ran.
    std::FILE* hashes = nullptr;
    std::FILE* presents = nullptr;
    // An unset or empty variable leaves the hook off; a file that cannot be opened leaves it off
    // too, with no message.
    if (const char* path = std::getenv("AFTERGLOW_FRAME_HASHES"); path && *path) hashes = std::fopen(path, "w");
    if (const char* path = std::getenv("AFTERGLOW_PRESENT_LOG"); path && *path) presents = std::fopen(path, "w");
    if (hashes) {
        // One line per frame drawn: the frame index, the ticks delivered, and the 64-bit hash of
        // pixels and palette as 16 hex digits.
        ag::host::set_frame_listener([hashes](const uint8_t* pixels, const uint8_t* palette) {
            std::fprintf(hashes, "%llu %llu %016llx\n",
                         static_cast<unsigned long long>(ag::host::timer_frame_index()),
                         static_cast<unsigned long long>(ag::host::timer_ticks_delivered()),
                         static_cast<unsigned long long>(ag::host::frame_hash(pixels, palette)));
        });
    }
    if (presents) {
        // One line per present, in the order the usage text gives: tick and frame, the heard and
        // machine times, the four audio feed counters, the steady clock, then frames shown,
        // presents dropped and frames skipped.
        ag::host::set_present_listener([presents](uint64_t tick, uint64_t frame, double heard, double machine) {
            const ag::host::AudioFeedPosition p = ag::host::audio_feed_position();
            // The epoch of steady_clock is unspecified, so these values only mean something as
            // differences between lines.
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            std::fprintf(presents, "%llu %llu %.6f %.6f %llu %llu %llu %llu %.6f %llu %llu %llu\n",
                         static_cast<unsigned long long>(tick), static_cast<unsigned long long>(frame), heard, machine,
                         static_cast<unsigned long long>(p.fed), static_cast<unsigned long long>(p.taken),
                         static_cast<unsigned long long>(p.underruns), static_cast<unsigned long long>(p.queued), wall,
                         static_cast<unsigned long long>(ag::host::frames_shown()),
                         static_cast<unsigned long long>(ag::host::presents_dropped()),
                         static_cast<unsigned long long>(ag::host::timer_frames_skipped()));
        });
    }
    // Runs demo_main under the host machine; its exit code is what main returns after the cleanup
    // below.
    const int code = ag::host::run_program([] { ag::demo_main(); });
    // The logs are closed before the wait for a key, so they are complete while the banner is
    // still on screen.
    if (hashes) std::fclose(hashes);
    if (presents) {
        // The device is closed: every frame it took, for lining the counters
        // up with what it played (SDL plays silence of its own while the
        // device is still paused just after opening, which no callback sees).
        std::fprintf(presents, "taken %llu\n",
                     static_cast<unsigned long long>(ag::host::audio_feed_position().taken));
        std::fclose(presents);
    }
    // After the closing banner the program stays until a key is pressed or the window is closed.
    ag::host::wait_for_key_or_close();
    // The display goes before the statics do: closing it talks to the
    // window's text screen, which may already be gone at exit.
    ag::host::set_display_backend(nullptr);
    // The window is closed only after the display backend has been dropped.
    ag::host::sdl_window().close();
    return code;
}
