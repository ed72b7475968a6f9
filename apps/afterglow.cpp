// afterglow: the show in a window, in real time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/display.h"
#include "host/host.h"
#include "host/sdl_display.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: afterglow [--uncapped] [--until TICK] [--help] [--version]\n"
                 "Plays the Afterglow show by vuox in a window (Esc ends it; F11 or Alt+Enter\n"
                 "toggles fullscreen).\n"
                 "  --uncapped  present frames as fast as they are drawn (default: at most 70\n"
                 "              per second, the refresh rate of the original display mode)\n"
                 "  --until TICK  end the show when the 30 Hz timeline reaches TICK (default\n"
                 "              3900, the end of the show)\n"
                 "To render the show without a display, use afterglow-render.\n");
}

}  // namespace

int main(int argc, char** argv) {
    ag::host::open_standard_files();
    bool uncapped = false;
    uint32_t until = ag::show_end_tick;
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
        if (!std::strcmp(argv[i], "--until") && i + 1 < argc) {
            char* end = nullptr;
            unsigned long tick = std::strtoul(argv[++i], &end, 10);
            if (!*argv[i] || *end || tick > ag::show_end_tick) {
                std::fprintf(stderr, "afterglow: --until takes a tick 0..3900\n");
                return 2;
            }
            until = static_cast<uint32_t>(tick);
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
    ag::host::set_display_backend(ag::host::make_sdl_display());
    ag::host::set_present_cap(uncapped ? 0.0 : 70.0);
    ag::run_options.end_tick = until;
    return ag::host::run_program([] { ag::demo_main(); });
}
