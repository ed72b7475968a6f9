// SPDX-License-Identifier: MIT
// ag-frames-rgb: frames of the show as afterglow-render draws them at its
// default pace, from frame FIRST on, COUNT of them, written to standard
// output as raw RGB (3 bytes a pixel, 320x200, frame after frame), for
// comparing a recording or a screenshot made elsewhere with the renderer's
// frames byte for byte.
//   ag-frames-rgb FIRST COUNT [none|sb|sbpro|gus]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/clock.h"
#include "host/platform/terminal/terminal_console.h"
#include "runtime/main_sequence.h"

int main(int argc, char** argv) {
    ag::host::open_standard_files();
    const long first = argc > 2 ? std::strtol(argv[1], nullptr, 10) : -1;
    const long frames = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
    const std::string sound = argc > 3 ? argv[3] : "none";
    if (first < 0 || frames <= 0 || (sound != "none" && sound != "sb" && sound != "sbpro" && sound != "gus")) {
        std::fprintf(stderr, "usage: ag-frames-rgb FIRST COUNT [none|sb|sbpro|gus]\n");
        return 2;
    }
    ag::reset_everything();
    ag::host::set_virtual_time(ag::host::reference_ticks_per_step, ag::host::reference_frames_per_step, 1);
    ag::host::use_terminal_console();
    ag::host::set_display_backend(nullptr);
    ag::host::capture_console(true);
    ag::run_options.preset_sound_card =
        sound == "sb" ? uint8_t{0} : sound == "sbpro" ? uint8_t{2} : sound == "gus" ? uint8_t{1} : ag::no_sound;
    std::string why;
    if (sound != "none" && !ag::host::start_virtual_audio("", why)) {
        std::fprintf(stderr, "ag-frames-rgb: %s\n", why.c_str());
        return 1;
    }
    long seen = 0, written = 0;
    bool failed = false;
    ag::host::set_frame_listener([&](const uint8_t* pixels, const uint8_t* palette) {
        if (seen++ < first || written >= frames) return;
        static uint8_t rgb[ag::host::screen_bytes * 3];
        for (int i = 0; i < ag::host::screen_bytes; ++i)
            for (int c = 0; c < 3; ++c) rgb[3 * i + c] = ag::host::expand6(palette[3 * pixels[i] + c]);
        if (std::fwrite(rgb, sizeof rgb, 1, stdout) != 1) failed = true;
        if (++written == frames || failed) ag::host::exit_with_code(0);
    });
    ag::host::run_program([] { ag::demo_main(); });
    if (std::fflush(stdout) != 0 || failed || written < frames) {
        std::fprintf(stderr, "ag-frames-rgb: wrote %ld of %ld frames\n", written, frames);
        return 1;
    }
    return 0;
}
