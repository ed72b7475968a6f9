// SPDX-License-Identifier: MIT
// afterglow-render: the same show without a display, in virtual time, so that
// every run gives the same frames: PNG snapshots, a contact sheet, a video
// through ffmpeg, progress on a terminal.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "capture/contact_sheet.h"
#include "capture/encoder.h"
#include "capture/frame_scaler.h"
#include "capture/label_font.h"
#include "capture/linear_light.h"
#include "capture/progress.h"
#include "capture/yuv.h"
#include "capture/png.h"
#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/platform/terminal/terminal_console.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"

namespace {

// Everything parse() reads; the defaults render the whole show without sound at the reference
// pace, writing PNGs into the current directory.
struct Options {
    // The pace: frames_per_step frames every ticks_per_step ticks; by
    // default the reference pace, 70 frames per second of show.
    unsigned frames_per_step = 7;
    // 7 frames every 3 ticks at 30 ticks per second is 70 frames per second.
    unsigned ticks_per_step = 3;
    // Records the first pace option given, so a second one can be refused by name.
    std::string pace_option;  // the pace option given, if any
    uint32_t until = ag::show_end_tick;
    uint64_t seed = 1;
    std::vector<uint32_t> png_at;
    std::string out_dir = ".";
    std::string sound = "none";
    std::string wav;
    bool progress = true;
    // Video export and the contact sheet.
    std::string video;
    int scale = 3;
    // Starts from the encoder settings' own default, so the help text's 18 holds only while that
    // default does.
    int crf = ag::capture::VideoSettings{}.crf;
    std::string preset;  // "" keeps the renderer's own default
    std::string contact_sheet;
    bool timing = false;
    std::string frame_hashes;
};

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: afterglow-render [options]\n"
                 "Renders the Afterglow show headless, in virtual time (identical on every run).\n"
                 "  --fps N               frames drawn per second of show, N/30 per 30 Hz tick as an\n"
                 "                        exact ratio (default 70, the original display's refresh,\n"
                 "                        7 frames every 3 ticks: what the real-time show draws)\n"
                 "  --frames-per-tick N   instead, N frames per tick (2: 60 fps)\n"
                 "  --ticks-per-frame N   instead, N ticks fall between two frames (a slow machine)\n"
                 "                        (frames fade into the next, so the pace changes the look)\n"
                 "  --until TICK          stop when the timeline reaches TICK (default 3900, the end)\n"
                 "  --seed N              seed of the timer's counter byte (default 1)\n"
                 "  --png-at T[,T...]     write the first frame drawn at or after each tick as PNG\n"
                 "  --out DIR             where PNG files go (default .)\n"
                 "  --sound DEVICE        sound device: none (default), sb (Sound Blaster),\n"
                 "                        sbpro (Sound Blaster Pro) or gus (Gravis Ultrasound),\n"
                 "                        at port 220h, IRQ 7\n"
                 "  --wav FILE            write what the card plays as a 16-bit stereo WAV file\n"
                 "                        (44100 Hz; needs --sound sb, sbpro or gus)\n"
                 "  --no-progress         no progress bar\n"
                 "  --video FILE.mp4      encode the frames with ffmpeg (H.264, AAC sound), 4:3 shape\n"
                 "  --scale N             video size 320N x 240N (1..8, default 3: 960x720)\n"
                 "  --crf N               video quality, 0..51, lower is better (default 18)\n"
                 "  --preset NAME         x264 speed preset, ultrafast .. placebo, as x264 defines it\n"
                 "                        (default: veryfast without the smallest inter partitions)\n"
                 "  --contact-sheet FILE.png  one labelled frame from the middle of each phase\n"
                 "  --timing              print the start-up time (program start to the first\n"
                 "                        frame) and the time of the frames to stderr\n"
                 "  --frame-hashes FILE   write one line per frame drawn: its index, its tick and a\n"
                 "                        64-bit FNV-1a hash of its pixels and palette\n");
}

// True only for a nonempty decimal string that strtoull consumes to its end: "" and "12a" fail.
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
        // Moves i past the option's value; when the option is the last argument, bad() ends the
        // program.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) bad("option " + a + " needs a value");
            return argv[++i];
        };
        unsigned long long n;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--fps" || a == "--frames-per-tick" || a == "--ticks-per-frame") {
            // One pace: a second pace option would depend on the order.
            if (!o.pace_option.empty())
                bad(a + " conflicts with " + o.pace_option + ": give one of --fps, --frames-per-tick, "
                    "--ticks-per-frame");
            o.pace_option = a;
            if (a == "--fps") {
                if (!parse_uint(value(), n) || n < 1 || n > 30000) bad("--fps takes 1..30000");
                // Reduces N/30 by their gcd so the pace stays exact: 70 gives 7 frames every 3
                // ticks, 60 gives 2 per tick, 25 gives 5 every 6.
                unsigned f = static_cast<unsigned>(n), t = 30, g = std::gcd(f, t);
                o.frames_per_step = f / g;
                o.ticks_per_step = t / g;
            } else if (a == "--frames-per-tick") {
                if (!parse_uint(value(), n) || n < 1 || n > 1000) bad("--frames-per-tick takes 1..1000");
                o.frames_per_step = static_cast<unsigned>(n);
                o.ticks_per_step = 1;
            } else {
                if (!parse_uint(value(), n) || n < 1 || n > 1000) bad("--ticks-per-frame takes 1..1000");
                o.ticks_per_step = static_cast<unsigned>(n);
                o.frames_per_step = 1;
            }
        } else if (a == "--frame-hashes") {
            o.frame_hashes = value();
        } else if (a == "--until") {
            if (!parse_uint(value(), n) || n > ag::show_end_tick) bad("--until takes a tick 0..3900");
            o.until = static_cast<uint32_t>(n);
        } else if (a == "--seed") {
            if (!parse_uint(value(), n)) bad("--seed takes a number");
            o.seed = n;
        } else if (a == "--png-at") {
            std::string list = value();
            std::size_t pos = 0;
            // Splits on commas and parses each item, an empty one after a trailing comma included:
            // "100,200" gives two ticks, while "100," is refused.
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
            if (o.sound != "none" && o.sound != "sb" && o.sound != "sbpro" && o.sound != "gus")
                bad("--sound takes none, sb, sbpro or gus");
        } else if (a == "--wav") {
            o.wav = value();
        } else if (a == "--no-progress") {
            o.progress = false;
        } else if (a == "--video") {
            o.video = value();
        } else if (a == "--scale") {
            // The upper bound is the scaler's own maximum.
            if (!parse_uint(value(), n) || n < 1 || n > ag::capture::FrameScaler::max_scale) bad("--scale takes 1..8");
            o.scale = static_cast<int>(n);
        } else if (a == "--crf") {
            if (!parse_uint(value(), n) || n > 51) bad("--crf takes 0..51");
            o.crf = static_cast<int>(n);
        } else if (a == "--preset") {
            o.preset = value();
            // Only the ten named x264 presets are taken.
            if (!ag::capture::is_x264_preset(o.preset))
                bad("--preset takes ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow "
                    "or placebo");
        } else if (a == "--contact-sheet") {
            o.contact_sheet = value();
        } else if (a == "--timing") {
            o.timing = true;
        } else {
            bad("unknown option '" + a + "'");
        }
    }
    return o;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void draw_progress(uint32_t tick, uint32_t until, Clock::time_point started) {
    // \033[K erases whatever a longer earlier line left after the new text.
    std::fprintf(stderr, "\r%s\033[K", ag::capture::progress_line(tick, until, seconds_since(started)).c_str());
    std::fflush(stderr);
}

// A file next to `path` with the same extension (ffmpeg picks the container
// by it): "show.mp4" -> "show.<tag>.mp4".
std::string sibling(const std::string& path, const std::string& tag, const std::string& ext = "") {
    // A dot marks an extension only after the last slash: ("out/show.mp4", "picture") gives
    // "out/show.picture.mp4", ("a.b/show", "picture") gives "a.b/show.picture", and ("show.mp4",
    // "sound", ".wav") gives "show.sound.wav".
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    return path.substr(0, dot) + "." + tag + (ext.empty() ? path.substr(dot) : ext);
}

}  // namespace

int main(int argc, char** argv) {
    ag::host::open_standard_files();
    // Taken before parsing, so the start-up timing and the progress bar's elapsed time count from
    // here.
    const Clock::time_point program_start = Clock::now();
    Options o = parse(argc, argv);
    // Checked after parsing, so --wav and --sound may come in either order.
    if (!o.wav.empty() && o.sound == "none") bad("--wav needs --sound sb, sbpro or gus");
    if (!o.png_at.empty()) {
        struct stat st;
        // The directory is created only when stat finds nothing there; mkdir makes one level, so a
        // missing parent fails here, before any frame is drawn.
        if (stat(o.out_dir.c_str(), &st) != 0 && mkdir(o.out_dir.c_str(), 0777) != 0) {
            std::fprintf(stderr, "afterglow-render: cannot create %s\n", o.out_dir.c_str());
            return 1;
        }
    }

    // Video: frames go to ffmpeg over a pipe as they are drawn. With sound the
    // card's output is written to a WAV file during the run and put together
    // with the pictures afterwards.
    std::string ffmpeg;
    std::string encoded_video;  // where the encoder writes
    std::string video_wav;      // the sound for the video ("" = silent)
    std::unique_ptr<ag::capture::FrameScaler> scaler;
    std::vector<uint8_t> video_frame;
    ag::capture::VideoWriter video;
    if (!o.video.empty()) {
        ffmpeg = ag::capture::find_program("ffmpeg");
        if (ffmpeg.empty()) {
            std::fprintf(stderr,
                         "afterglow-render: --video needs the ffmpeg program, which was not found in PATH\n"
                         "  (install the Debian package ffmpeg, e.g. with scripts/setup.sh)\n");
            return 1;
        }
        // With sound the encoder writes the pictures to a sibling file and the card's output goes
        // to a WAV; after the run mux_audio joins them into the file asked for.
        bool with_sound = o.sound != "none";
        encoded_video = with_sound ? sibling(o.video, "picture") : o.video;
        // A --wav file also serves as the video's sound; without one a sibling .wav is made.
        if (with_sound) video_wav = o.wav.empty() ? sibling(o.video, "sound", ".wav") : o.wav;
        scaler = std::make_unique<ag::capture::FrameScaler>(o.scale);
        // One buffer, reused for each frame, holding a YUV 4:2:0 picture at the scaled size.
        video_frame.resize(scaler->yuv420_bytes());
        ag::capture::VideoSettings settings;
        settings.ffmpeg = ffmpeg;
        settings.output = encoded_video;
        settings.width = scaler->width();
        settings.height = scaler->height();
        // The frame rate as the fraction 30*frames/ticks: the default 7/3 gives 210/3, 70 per
        // second.
        settings.rate_num = static_cast<int>(30 * o.frames_per_step);
        settings.rate_den = static_cast<int>(o.ticks_per_step);
        settings.crf = o.crf;
        if (!o.preset.empty()) {
            // A preset chosen by the user is taken as x264 defines it.
            settings.preset = o.preset;
            settings.x264_params.clear();
        }
        std::string why;
        // The encoder is opened before the show runs, so a failure ends with status 1 before any
        // frame is drawn.
        if (!video.open(settings, why)) {
            std::fprintf(stderr, "afterglow-render: %s\n", why.c_str());
            return 1;
        }
    }
    std::unique_ptr<ag::capture::ContactSheet> sheet;
    if (!o.contact_sheet.empty()) sheet = std::make_unique<ag::capture::ContactSheet>();

    // Resets global state, then fixes the pace and the seed, which is what makes every run give
    // the same frames.
    ag::reset_everything();
    ag::host::set_virtual_time(o.ticks_per_step, o.frames_per_step, o.seed);
    std::FILE* hashes = nullptr;
    if (!o.frame_hashes.empty() && !(hashes = std::fopen(o.frame_hashes.c_str(), "w"))) {
        std::fprintf(stderr, "afterglow-render: cannot create %s\n", o.frame_hashes.c_str());
        return 1;
    }
    ag::host::use_terminal_console();
    // With no display backend, frames reach only the listener below.
    ag::host::set_display_backend(nullptr);
    // The same card numbers as the sound dialogue's: sb 0, gus 1, sbpro 2.
    ag::run_options.preset_sound_card =
        o.sound == "sb" ? uint8_t{0} : o.sound == "sbpro" ? uint8_t{2} : o.sound == "gus" ? uint8_t{1} : ag::no_sound;
    if (o.sound != "none") {
        // The card plays exactly one timer period of time per tick.
        std::string why;
        // The sound is written to the --wav file if there is one, otherwise to the video's sound
        // file.
        if (!ag::host::start_virtual_audio(o.wav.empty() ? video_wav : o.wav, why)) {
            std::fprintf(stderr, "afterglow-render: %s\n", why.c_str());
            return 1;
        }
    }
    ag::run_options.end_tick = o.until;

    bool show_progress = o.progress && isatty(STDERR_FILENO);
    // One flag per requested tick, so each PNG is written once.
    std::vector<bool> written(o.png_at.size(), false);
    bool png_failed = false;
    uint32_t last_progress = ~0u;
    Clock::time_point first_frame{};
    uint64_t frames = 0;
    // Runs for each frame drawn: the hash line, the first-frame time, PNGs, the contact sheet, the
    // video frame, then progress.
    ag::host::set_frame_listener([&](const uint8_t* pixels, const uint8_t* palette) {
        uint32_t tick = ag::tick_count;
        if (hashes)
            std::fprintf(hashes, "%llu %u %016llx\n", static_cast<unsigned long long>(frames), tick,
                         static_cast<unsigned long long>(ag::host::frame_hash(pixels, palette)));
        // frames counts the frames before this one, so hash lines are numbered from 0.
        if (frames++ == 0) first_frame = Clock::now();
        for (std::size_t i = 0; i < o.png_at.size(); ++i) {
            // Takes the first frame at or after each requested tick; several requested ticks
            // passed by the same frame all get that frame.
            if (written[i] || tick < o.png_at[i]) continue;
            char name[64];
            // Tick 100 gives out_dir + "/frame_0100.png".
            std::snprintf(name, sizeof name, "/frame_%04u.png", o.png_at[i]);
            // A failure is remembered and reported after the run; the entry is still marked
            // written, so it is not tried again.
            if (!ag::capture::write_png_indexed(o.out_dir + name, pixels, 320, 200, palette)) png_failed = true;
            written[i] = true;
        }
        if (sheet) sheet->offer_frame(tick, pixels, palette);
        if (video.is_open()) {
            scaler->scale_frame_yuv420(pixels, palette, video_frame.data());
            std::string why;
            // A failed write to the encoder ends the show with status 1, after a newline that
            // moves past the progress bar.
            if (!video.write_frame(video_frame.data(), why)) {
                if (show_progress) std::fprintf(stderr, "\n");
                std::fprintf(stderr, "afterglow-render: %s\n", why.c_str());
                ag::host::exit_with_code(1);
            }
        }
        // Redraws the bar once every 30 ticks.
        if (show_progress && tick / 30 != last_progress) {
            last_progress = tick / 30;
            draw_progress(tick, o.until, program_start);
        }
    });
    ag::host::capture_console(true);  // the text screen is not shown headless
    int code = ag::host::run_program([] { ag::demo_main(); });
    const Clock::time_point frames_done = Clock::now();
    if (show_progress) {
        // The bar is drawn at until, so it ends full.
        draw_progress(o.until, o.until, program_start);
        std::fprintf(stderr, "\n");
    }
    if (hashes && std::fclose(hashes) != 0) {
        std::fprintf(stderr, "afterglow-render: could not write %s\n", o.frame_hashes.c_str());
        // Keeps the first nonzero code; a later failure sets 1 only when nothing failed before.
        code = code ? code : 1;
    }
    // Called whatever --sound was; a false result is reported under the name of the WAV in use.
    bool audio_ok = ag::host::finish_virtual_audio();
    if (!audio_ok) {
        std::fprintf(stderr, "afterglow-render: could not write %s\n", (o.wav.empty() ? video_wav : o.wav).c_str());
        code = code ? code : 1;
    }
    if (png_failed) {
        std::fprintf(stderr, "afterglow-render: could not write a PNG file in %s\n", o.out_dir.c_str());
        code = code ? code : 1;
    }
    if (sheet && !sheet->write_png(o.contact_sheet)) {
        std::fprintf(stderr, "afterglow-render: could not write %s\n", o.contact_sheet.c_str());
        code = code ? code : 1;
    }
    if (video.is_open()) {
        std::string why;
        if (!video.finish(why)) {
            std::fprintf(stderr, "afterglow-render: %s\n", why.c_str());
            code = code ? code : 1;
        } else if (!video_wav.empty() && code == 0) {
            if (!ag::capture::mux_audio(ffmpeg, encoded_video, video_wav, o.video, why)) {
                std::fprintf(stderr, "afterglow-render: %s\n", why.c_str());
                code = 1;
            }
        }
        // The pictures alone and the temporary sound are not kept.
        if (!video_wav.empty()) {
            std::remove(encoded_video.c_str());
            // A --wav file the user asked for is kept; only a generated sibling is removed.
            if (video_wav != o.wav) std::remove(video_wav.c_str());
        }
    }
    if (o.timing) {
        using ms = std::chrono::duration<double, std::milli>;
        // With no frames both times are 0. The time per frame spreads the span from the first
        // frame to the end of the run over frames - 1: 100 frames in 990 ms give 10 ms each.
        double startup = frames ? ms(first_frame - program_start).count() : 0.0;
        double drawing = frames ? ms(frames_done - first_frame).count() : 0.0;
        std::fprintf(stderr, "timing: start-up %.1f ms, %llu frames in %.1f ms (%.3f ms per frame), total %.1f ms\n",
                     startup, static_cast<unsigned long long>(frames), drawing,
                     frames > 1 ? drawing / static_cast<double>(frames - 1) : 0.0,
                     ms(Clock::now() - program_start).count());
    }
    return code;
}
