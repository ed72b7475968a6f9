// SPDX-License-Identifier: MIT
// afterglow-play: renders a module through the show's own player (loader,
// sequencer, software mixer and its output ring) in virtual time to a WAV
// file. The ring is played and refilled as a card would: a poll 30 times a
// second refills what was played since the last one, and the WAV gets
// exactly the bytes that passed the play position. The player knows the part
// of the S3M format that the show's tune needs and a little more; what a
// module asks for beyond that is named in warning lines before the render.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/dos/dos.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "music/state.h"

#if __has_include("assets/module.s3m")
#include "embedded_data.h"
// Marks that the embedded module's header was included; read_module tests it.
#define AG_HAVE_EMBEDDED_MODULE 1
#endif

namespace {

using namespace ag::music;

// Settings for one render; the defaults give 60 s of mono at rate index 6 into afterglow.wav.
struct Options {
    std::string module_path;  // empty: the embedded module
    std::string wav_path = "afterglow.wav";
    // An index into output_rate_table, not a rate in Hz; parse() keeps it below output_rate_count.
    int rate_index = 6;
    double seconds = 60;
    bool stereo = false;
    bool progress = true;
};

// A list of words, indented by two, in lines of at most 86 characters.
void print_wrapped(FILE* out, const char* text) {
    // Words are the runs between single spaces, and column counts the characters printed on the
    // current line. A line's first word gets " " and then " word", the two-space indent: "vibrato"
    // at column 0 leaves column at 9.
    const std::string all = text;
    std::size_t column = 0, from = 0;
    while (from < all.size()) {
        std::size_t space = all.find(' ', from);
        if (space == std::string::npos) space = all.size();
        const int length = static_cast<int>(space - from);
        // A break comes only when the line already holds a word, so a word longer than 86
        // characters is printed alone on its line.
        if (column != 0 && column + 1 + length > 86) {
            std::fprintf(out, "\n");
            column = 0;
        }
        if (column == 0) column = static_cast<std::size_t>(std::fprintf(out, " "));
        column += static_cast<std::size_t>(std::fprintf(out, " %.*s", length, all.c_str() + from));
        from = space + 1;
    }
    // The full stop follows the last word; the list text itself has none.
    std::fprintf(out, ".\n");
}

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: afterglow-play [options] [FILE.s3m]\n"
                 "Renders an S3M module (the show's tune by default) through the show's own player\n"
                 "and its software mixer, in virtual time, to an 8-bit WAV file.\n"
                 "  --wav FILE      output file (default afterglow.wav)\n"
                 "  --rate INDEX    output rate index 0..17 (default 6: 22222 Hz):\n"
                 "                  ");
    // A line break after entry 8 splits the table over two lines, the second indented like the
    // first.
    for (int i = 0; i < output_rate_count; ++i) std::fprintf(out, "%d=%u%s", i, output_rate_table[i], i == 8 ? "\n                  " : " ");
    std::fprintf(out,
                 "\n"
                 "  --seconds S     length of the rendering (default 60)\n"
                 "  --stereo        stereo: each frame is two bytes, so the rate per channel is halved\n"
                 "  --no-progress   no progress bar\n"
                 "\n"
                 "The show's player plays a subset of S3M: 8-bit mono samples (looped or not),\n"
                 "up to 99 instruments, 32 channels and these effect commands:\n");
    print_wrapped(out, played_commands);
    std::fprintf(out, "It ignores these, with one warning line per kind that a module uses:\n");
    print_wrapped(out, ignored_commands);
    std::fprintf(out,
                 "Each channel plays on the left or the right as its setting says (heard with\n"
                 "--stereo). A file is checked before it plays: what would make the player read\n"
                 "outside it is refused in one line; what can be played safely (AdLib instruments,\n"
                 "samples cut short, missing instruments or patterns) is played with one warning\n"
                 "line per kind.\n");
}

// Exit status 2 for command-line mistakes, which also print the usage; 1 for failures in reading,
// checking, playing or writing.
[[noreturn]] void fail(const std::string& what, bool show_usage = false) {
    std::fprintf(stderr, "afterglow-play: %s\n", what.c_str());
    if (show_usage) usage(stderr);
    std::exit(show_usage ? 2 : 1);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference, so taking a value moves the loop past it.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail("option " + a + " needs a value", true);
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--wav") {
            o.wav_path = value();
        } else if (a == "--rate") {
            std::string v = value();
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            // Refuses an empty value, trailing characters and any index outside the table.
            if (v.empty() || *end || n < 0 || n >= output_rate_count) fail("--rate takes an index 0..17", true);
            o.rate_index = static_cast<int>(n);
        } else if (a == "--seconds") {
            std::string v = value();
            char* end = nullptr;
            double s = std::strtod(v.c_str(), &end);
            // !(s > 0) refuses zero, negative values and NaN as well; the upper bound is 86400
            // seconds.
            if (v.empty() || *end || !(s > 0) || s > 86400) fail("--seconds takes a length above 0", true);
            o.seconds = s;
        } else if (a == "--stereo") {
            o.stereo = true;
        } else if (a == "--no-progress") {
            o.progress = false;
        } else if (!a.empty() && a[0] == '-') {
            fail("unknown option '" + a + "'", true);
        } else if (o.module_path.empty()) {
            o.module_path = a;
        } else {
            fail("more than one module given", true);
        }
    }
    return o;
}

std::vector<uint8_t> read_module(const Options& o) {
    if (o.module_path.empty()) {
#ifdef AG_HAVE_EMBEDDED_MODULE
        // Copies the embedded bytes, so the rest of main handles them like a module read from a
        // file.
        return std::vector<uint8_t>(ag::embedded::module, ag::embedded::module + ag::embedded::module_size);
#else
        fail("no module given, and this build has no embedded module", true);
#endif
    }
    std::ifstream in(o.module_path, std::ios::binary);
    if (!in) fail("cannot read " + o.module_path + ": " + std::strerror(errno));
    // Reads the whole file into memory; an empty file gives an empty image, which check_module
    // then judges.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Little-endian, low byte first, as RIFF stores its numbers.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// A RIFF WAVE header for unsigned 8-bit PCM.
std::vector<uint8_t> wav_header(uint32_t data_bytes, uint32_t frame_rate, int channels_out) {
    std::vector<uint8_t> h;
    auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size counts everything after its own field: "WAVE" (4), the fmt chunk (8 + 16) and
    // the data chunk's header (8), 36 in all, plus the data.
    put32(h, 36 + data_bytes);
    tag("WAVE");
    tag("fmt ");
    put32(h, 16);
    put16(h, 1);  // PCM
    put16(h, static_cast<uint32_t>(channels_out));
    put32(h, frame_rate);
    // The byte rate is the frame rate times the channels, because each sample is one byte; the
    // block align is likewise the channel count.
    put32(h, frame_rate * static_cast<uint32_t>(channels_out));
    put16(h, static_cast<uint32_t>(channels_out));  // block align
    put16(h, 8);
    tag("data");
    put32(h, data_bytes);
    return h;
}

void draw_progress(double done, double total) {
    const int width = 40;
    // Done 15 s of a 60 s total fills 10 of 40 cells; a total of 0 shows a full bar.
    int filled = total > 0 ? static_cast<int>(done * width / total) : width;
    if (filled > width) filled = width;
    // %.*s takes the first filled characters of the 40 '=' and %*s pads the rest with spaces; \r
    // draws over the previous bar.
    std::fprintf(stderr, "\r[%.*s%*s] %6.1f/%.1f s", filled, "========================================",
                 width - filled, "", done, total);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    ag::host::open_standard_files();
    const Options o = parse(argc, argv);
    std::vector<uint8_t> image = read_module(o);
    const std::string name = o.module_path.empty() ? "embedded module" : o.module_path;
    std::vector<std::string> warnings;
    // An empty reason means the file can be played, with recoverable problems collected in
    // warnings; a nonempty one stops before the player sees the data.
    std::string why = check_module(image.data(), image.size(), &warnings);
    if (!why.empty()) fail(name + ": " + why);
    for (const std::string& w : warnings) std::fprintf(stderr, "afterglow-play: %s: warning: %s\n", name.c_str(), w.c_str());

    PlayerArgs args;
    // The output is the Sound Blaster Pro device; --stereo adds the stereo bit.
    args.device = static_cast<uint8_t>(device_sound_blaster_pro | (o.stereo ? device_stereo_bit : 0));
    args.rate_index = static_cast<uint8_t>(o.rate_index);
    // Init, load and start must come in this order: the module is loaded into a started output and
    // played only after loading.
    if (!player_call(fn_init, args).ok) fail("the player could not start its output");
    args.module = image.data();
    args.module_size = image.size();
    if (!player_call(fn_load_module, args).ok) fail(name + ": the module cannot be played");
    player_call(fn_start);

    // The card takes output_rate_table[index] bytes per second; a frame is one
    // byte in mono and two in stereo.
    const uint32_t byte_rate = output_rate_table[o.rate_index];
    const int channels_out = o.stereo ? 2 : 1;
    // The floor of seconds times byte_rate, rounded down to whole frames: at 22222 bytes/s in
    // stereo, 1.5 s gives 33333 bytes, then 33332.
    const uint64_t total = static_cast<uint64_t>(std::floor(o.seconds * byte_rate)) / channels_out * channels_out;
    // Keeps 36 + data within the RIFF header's 32-bit size field.
    if (total > 0xFFFFFFFFull - 64) fail("--seconds is too long for a WAV file");
    // The header's frame rate is the player's mix_rate, not byte_rate; the summary line at the end
    // prints the same value.
    std::vector<uint8_t> out = wav_header(static_cast<uint32_t>(total), player.mix_rate, channels_out);
    out.reserve(out.size() + total);

    const bool show_progress = o.progress && isatty(STDERR_FILENO);
    uint64_t played = 0;
    uint64_t last_second = ~0ull;
    // Poll n moves the play position to n*byte_rate/30 bytes from the start, counted from zero
    // each time so rounding never adds up: at 22222 bytes/s polls 1, 2 and 3 reach 740, 1481 and
    // 2222. The last poll is clamped to total.
    for (uint64_t poll = 1; played < total; ++poll) {
        uint64_t now = std::min<uint64_t>(poll * byte_rate / 30, total);
        // Copies the bytes the play position passes over, wrapping around the ring, before fn_poll
        // refills them.
        for (uint64_t i = played; i < now; ++i) out.push_back(dma_ring[i % ring_size]);
        played = now;
        // The new position tells the player how much was played, so the poll refills just that
        // part.
        software_output().set_play_position(static_cast<uint32_t>(now % ring_size));
        player_call(fn_poll);
        // Redraws once per whole second of output.
        if (show_progress && played / byte_rate != last_second) {
            last_second = played / byte_rate;
            draw_progress(static_cast<double>(played) / byte_rate, o.seconds);
        }
    }
    player_call(fn_stop);
    if (show_progress) std::fprintf(stderr, "\n");
    // Never for a file the check accepted: the row reader's own bound.
    if (song.rows_cut_short)
        std::fprintf(stderr, "afterglow-play: %s: warning: %u rows ran into the end of the file and ended their pattern\n",
                     name.c_str(), song.rows_cut_short);

    FILE* f = std::fopen(o.wav_path.c_str(), "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0)
        fail("cannot write " + o.wav_path + ": " + std::strerror(errno));
    // The position holds order*64 + row; a negative value prints -1 for both.
    const int32_t position = player_call(fn_get_position).position;
    std::printf("afterglow-play: %s -> %s: %.1f s, %u Hz %s, ended at order %d row %d\n", name.c_str(),
                o.wav_path.c_str(), static_cast<double>(total) / byte_rate, player.mix_rate,
                o.stereo ? "stereo" : "mono", position >= 0 ? position / 64 : -1, position >= 0 ? position % 64 : -1);
    return 0;
}
