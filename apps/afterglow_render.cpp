// afterglow-render: the same show without a display, in virtual time, so that
// every run gives the same frames: PNG snapshots, progress on a terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/console.h"
#include "host/display.h"
#include "host/host.h"
#include "host/png.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"

namespace {

struct Options {
    unsigned frames_per_tick = 2;
    unsigned ticks_per_frame = 1;
    uint32_t until = ag::show_end_tick;
    uint64_t seed = 1;
    std::vector<uint32_t> png_at;
    std::string out_dir = ".";
    std::string sound = "none";
    bool progress = true;
};

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: afterglow-render [options]\n"
                 "Renders the Afterglow show headless, in virtual time (identical on every run).\n"
                 "  --frames-per-tick N   frames drawn per 30 Hz tick (default 2: 60 fps)\n"
                 "  --ticks-per-frame N   instead, N ticks fall between two frames (a slow machine)\n"
                 "  --until TICK          stop when the timeline reaches TICK (default 3900, the end)\n"
                 "  --seed N              seed of the timer's counter byte (default 1)\n"
                 "  --png-at T[,T...]     write the first frame drawn at or after each tick as PNG\n"
                 "  --out DIR             where PNG files go (default .)\n"
                 "  --sound none          sound device (none)\n"
                 "  --no-progress         no progress bar\n");
}

bool parse_uint(const char* s, unsigned long long& v) {
    char* end = nullptr;
    if (!s || !*s) return false;
    v = std::strtoull(s, &end, 10);
    return end && *end == 0;
}

[[noreturn]] void bad(const std::string& what) {
    std::fprintf(stderr, "afterglow-render: %s\n", what.c_str());
    usage(stderr);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) bad("option " + a + " needs a value");
            return argv[++i];
        };
        unsigned long long n;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--frames-per-tick") {
            if (!parse_uint(value(), n) || n < 1 || n > 1000) bad("--frames-per-tick takes 1..1000");
            o.frames_per_tick = static_cast<unsigned>(n);
        } else if (a == "--ticks-per-frame") {
            if (!parse_uint(value(), n) || n < 1 || n > 1000) bad("--ticks-per-frame takes 1..1000");
            o.ticks_per_frame = static_cast<unsigned>(n);
            o.frames_per_tick = 1;
        } else if (a == "--until") {
            if (!parse_uint(value(), n) || n > ag::show_end_tick) bad("--until takes a tick 0..3900");
            o.until = static_cast<uint32_t>(n);
        } else if (a == "--seed") {
            if (!parse_uint(value(), n)) bad("--seed takes a number");
            o.seed = n;
        } else if (a == "--png-at") {
            std::string list = value();
            std::size_t pos = 0;
            while (pos <= list.size()) {
                std::size_t comma = list.find(',', pos);
                std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                if (!parse_uint(item.c_str(), n) || n > ag::show_end_tick) bad("--png-at takes ticks 0..3900");
                o.png_at.push_back(static_cast<uint32_t>(n));
                if (comma == std::string::npos) break;
                pos = comma + 1;
            }
        } else if (a == "--out") {
            o.out_dir = value();
        } else if (a == "--sound") {
            o.sound = value();
            if (o.sound != "none") bad("--sound takes none");
        } else if (a == "--no-progress") {
            o.progress = false;
        } else {
            bad("unknown option '" + a + "'");
        }
    }
    return o;
}

void draw_progress(uint32_t tick, uint32_t until) {
    int width = 40;
    int filled = until ? static_cast<int>(static_cast<uint64_t>(tick) * width / until) : width;
    if (filled > width) filled = width;
    std::fprintf(stderr, "\r[%.*s%*s] tick %4u/%u", filled, "========================================",
                 width - filled, "", tick, until);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    if (!o.png_at.empty()) {
        struct stat st;
        if (stat(o.out_dir.c_str(), &st) != 0 && mkdir(o.out_dir.c_str(), 0777) != 0) {
            std::fprintf(stderr, "afterglow-render: cannot create %s\n", o.out_dir.c_str());
            return 1;
        }
    }
    ag::reset_everything();
    ag::host::set_virtual_time(o.ticks_per_frame, o.frames_per_tick, o.seed);
    ag::host::set_display_backend(nullptr);
    ag::run_options.preset_sound_card = ag::no_sound;
    ag::run_options.end_tick = o.until;

    bool show_progress = o.progress && isatty(STDERR_FILENO);
    std::vector<bool> written(o.png_at.size(), false);
    bool png_failed = false;
    uint32_t last_progress = ~0u;
    ag::host::set_frame_listener([&](const uint8_t* pixels, const uint8_t* palette) {
        uint32_t tick = ag::tick_count;
        for (std::size_t i = 0; i < o.png_at.size(); ++i) {
            if (written[i] || tick < o.png_at[i]) continue;
            char name[64];
            std::snprintf(name, sizeof name, "/frame_%04u.png", o.png_at[i]);
            if (!ag::host::write_png_indexed(o.out_dir + name, pixels, 320, 200, palette)) png_failed = true;
            written[i] = true;
        }
        if (show_progress && tick / 30 != last_progress) {
            last_progress = tick / 30;
            draw_progress(tick, o.until);
        }
    });
    ag::host::capture_console(true);  // the text screen is not shown headless
    int code = ag::host::run_program([] { ag::demo_main(); });
    if (show_progress) {
        draw_progress(o.until, o.until);
        std::fprintf(stderr, "\n");
    }
    if (png_failed) {
        std::fprintf(stderr, "afterglow-render: could not write a PNG file in %s\n", o.out_dir.c_str());
        return 1;
    }
    return code;
}
