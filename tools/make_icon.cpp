// SPDX-License-Identifier: MIT
// ag-make-icon: the desktop icon, made at build time from one frame of the
// show itself. Runs the show headless in virtual time up to a tick, takes the
// first frame drawn at or after it, brings it to the 4:3 shape the show is
// seen in, cuts the middle square and reduces it by area (in linear light) to
// each size asked for.
//
//   ag-make-icon TICK SIZE=FILE.png [SIZE=FILE.png ...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/frame_scaler.h"
#include "capture/linear_light.h"
#include "capture/png.h"
#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"

namespace {

using ag::capture::linear16_to_srgb;
using ag::capture::srgb_to_linear16;

// How much of source cell i (of `from` cells) lies in output cell o (of `to`).
double overlap(int i, int o, int from, int to) {
    double lo = static_cast<double>(o) * from / to, hi = static_cast<double>(o + 1) * from / to;
    double a = i > lo ? i : lo, b = i + 1 < hi ? i + 1 : hi;
    return b > a ? b - a : 0.0;
}

// A square RGB picture of side `from` reduced by area to side `to` (to <= from).
std::vector<uint8_t> reduce(const std::vector<uint8_t>& rgb, int from, int to) {
    std::vector<uint8_t> out(static_cast<std::size_t>(to) * to * 3);
    for (int oy = 0; oy < to; ++oy) {
        for (int ox = 0; ox < to; ++ox) {
            double sum[3] = {0, 0, 0}, weight = 0;
            int y0 = oy * from / to, y1 = ((oy + 1) * from + to - 1) / to;
            int x0 = ox * from / to, x1 = ((ox + 1) * from + to - 1) / to;
            for (int y = y0; y < y1; ++y) {
                double wy = overlap(y, oy, from, to);
                for (int x = x0; x < x1; ++x) {
                    double w = wy * overlap(x, ox, from, to);
                    const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * from + x) * 3];
                    for (int c = 0; c < 3; ++c) sum[c] += w * srgb_to_linear16(p[c]);
                    weight += w;
                }
            }
            uint8_t* q = &out[(static_cast<std::size_t>(oy) * to + ox) * 3];
            for (int c = 0; c < 3; ++c) q[c] = linear16_to_srgb(static_cast<uint16_t>(sum[c] / weight + 0.5));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    unsigned long tick = argc > 2 ? std::strtoul(argv[1], &end, 10) : 0;
    if (argc < 3 || !end || *end || tick < 1 || tick >= ag::show_end_tick) {
        std::fprintf(stderr, "usage: ag-make-icon TICK SIZE=FILE.png|FILE.rgb [SIZE=FILE ...]\n");
        return 2;
    }

    // The frame as the film shows it: 4:3 at 320x240.
    ag::capture::FrameScaler scaler(1);
    std::vector<uint8_t> frame;
    ag::reset_everything();
    ag::host::set_virtual_time(1, 1, 1);
    ag::host::set_display_backend(nullptr);
    ag::run_options.preset_sound_card = ag::no_sound;
    ag::run_options.end_tick = static_cast<uint32_t>(tick) + 1;
    ag::host::set_frame_listener([&](const uint8_t* pixels, const uint8_t* palette) {
        if (frame.empty() && ag::tick_count >= tick) {
            frame.resize(scaler.rgb_bytes());
            scaler.scale_frame(pixels, palette, frame.data());
        }
    });
    ag::host::capture_console(true);
    ag::host::run_program([] { ag::demo_main(); });
    if (frame.empty()) {
        std::fprintf(stderr, "ag-make-icon: the show drew no frame at tick %lu\n", tick);
        return 1;
    }

    // The middle square of the 4:3 frame.
    const int side = scaler.height();
    const int left = (scaler.width() - side) / 2;
    std::vector<uint8_t> square(static_cast<std::size_t>(side) * side * 3);
    for (int y = 0; y < side; ++y) {
        const uint8_t* src = &frame[(static_cast<std::size_t>(y) * scaler.width() + left) * 3];
        std::copy(src, src + side * 3, &square[static_cast<std::size_t>(y) * side * 3]);
    }

    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::size_t eq = arg.find('=');
        int size = eq == std::string::npos ? 0 : std::atoi(arg.substr(0, eq).c_str());
        if (size < 16 || size > side) {
            std::fprintf(stderr, "ag-make-icon: '%s': the size must be 16..%d, as SIZE=FILE.png\n", argv[i], side);
            return 2;
        }
        std::vector<uint8_t> icon = reduce(square, side, size);
        const std::string path = arg.substr(eq + 1);
        // FILE.rgb: the bare RGB bytes, row by row (the window's icon is
        // compiled into the program from it).
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".rgb") == 0) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (!f || std::fwrite(icon.data(), 1, icon.size(), f) != icon.size() || std::fclose(f) != 0) {
                std::fprintf(stderr, "ag-make-icon: cannot write %s\n", path.c_str());
                return 1;
            }
            continue;
        }
        if (!ag::capture::write_png_rgb(path, icon.data(), size, size)) {
            std::fprintf(stderr, "ag-make-icon: cannot write %s\n", arg.substr(eq + 1).c_str());
            return 1;
        }
    }
    return 0;
}
