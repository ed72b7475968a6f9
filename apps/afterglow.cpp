// SPDX-License-Identifier: MIT
// afterglow: the show in a window, in real time.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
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
                 "  --uncapped  present frames as fast as they are drawn (default: at most 70\n"
                 "              per second, the refresh rate of the original display mode)\n"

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
    return ag::host::run_program([] { ag::demo_main(); });
}
