// afterglow: the show in a window, in real time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/clock.h"
#include "host/machine/timer.h"
#include "host/machine/display.h"
#include "host/platform/sdl/sdl_audio.h"
#include "host/platform/sdl/sdl_display.h"
#include "host/platform/terminal/terminal_console.h"
#include "runtime/main_sequence.h"

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: afterglow [--uncapped] [--help] [--version]\n"
                 "Plays the Afterglow show by vuox in a window (Esc ends it; F11 or Alt+Enter\n"
                 "toggles fullscreen).\n"
                 "  --uncapped  draw and present frames as fast as the machine allows instead of\n"
                 "              exactly 70 per second of show (the refresh of the original display\n"
                 "              mode); frames fade into the next, so this changes the look (the\n"
                 "              light trails are shorter, as on a faster machine)\n"
                 "Picture and sound are kept in step by the sound being heard; the show pauses\n"
                 "while its window is minimised or hidden.\n"
                 "Test hooks: AFTERGLOW_FRAME_HASHES=FILE writes a line per frame drawn (index,\n"
                 "tick, hash); AFTERGLOW_PRESENT_LOG=FILE a line per frame presented (tick,\n"
                 "index, the moment heard and the machine's time, in seconds).\n"

                 "The signal SIGUSR1 ends the show as Esc does.\n"
                 "To render the show without a display, use afterglow-render.\n");
}

}  // namespace

int main(int argc, char** argv) {
    ag::host::open_standard_files();
    bool uncapped = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("afterglow %s (vuox, 2026)\n", AG_VERSION);
            return 0;
        }
        if (!std::strcmp(argv[i], "--uncapped")) {
            uncapped = true;
            continue;
        }
        std::fprintf(stderr, "afterglow: unknown option '%s'\n", argv[i]);
        usage(stderr);
        return 2;
    }
    std::string why;
    if (!ag::host::sdl_video_available(why)) {
        std::fprintf(stderr,
                     "afterglow: no display available (%s); use afterglow-render to render the show "
                     "without one.\n",
                     why.c_str());
        return 1;
    }
    ag::reset_everything();
    ag::host::set_real_time();
    ag::host::use_terminal_console();
    ag::host::set_display_backend(ag::host::make_sdl_display());
    ag::host::set_audio_device(ag::host::make_sdl_audio());
    ag::host::set_present_cap(uncapped ? 0.0 : 70.0);
    ag::host::set_reference_pacing(!uncapped);
    // Test hooks: what was drawn and what was presented, as the show ran.
    std::FILE* hashes = nullptr;
    std::FILE* presents = nullptr;
    if (const char* path = std::getenv("AFTERGLOW_FRAME_HASHES"); path && *path) hashes = std::fopen(path, "w");
    if (const char* path = std::getenv("AFTERGLOW_PRESENT_LOG"); path && *path) presents = std::fopen(path, "w");
    if (hashes) {
        ag::host::set_frame_listener([hashes](const uint8_t* pixels, const uint8_t* palette) {
            std::fprintf(hashes, "%llu %llu %016llx\n",
                         static_cast<unsigned long long>(ag::host::timer_frame_index()),
                         static_cast<unsigned long long>(ag::host::timer_ticks_delivered()),
                         static_cast<unsigned long long>(ag::host::frame_hash(pixels, palette)));
        });
    }
    if (presents) {
        ag::host::set_present_listener([presents](uint64_t tick, uint64_t frame, double heard, double machine) {
            std::fprintf(presents, "%llu %llu %.6f %.6f\n", static_cast<unsigned long long>(tick),
                         static_cast<unsigned long long>(frame), heard, machine);
        });
    }
    int code = ag::host::run_program([] { ag::demo_main(); });
    if (hashes) std::fclose(hashes);
    if (presents) std::fclose(presents);
    return code;
}
