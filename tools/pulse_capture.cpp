// SPDX-License-Identifier: MIT
// ag-pulse-capture: records a PulseAudio source (a null sink's monitor) as
// raw 16-bit stereo frames at 44100 Hz, and beside it when they were heard:
// after each read of 441 frames a line "FRAMES SECONDS" where SECONDS is the
// monotonic clock (the program's steady clock) at which frame FRAMES (the
// count recorded so far) reached the source, that is the time of the read
// less the recording stream's latency. Runs until SIGTERM or SIGINT.
//   ag-pulse-capture SOURCE RAW CLOCK
#include <pulse/simple.h>
#include <pulse/error.h>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

volatile std::sig_atomic_t stop = 0;

void on_signal(int) { stop = 1; }

double monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ag-pulse-capture SOURCE RAW CLOCK\n");
        return 2;
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    const pa_sample_spec format{PA_SAMPLE_S16LE, 44100, 2};
    // Small fragments: each read returns soon after its frames were captured.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 441 * 4;
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "ag-pulse-capture", PA_STREAM_RECORD, argv[1], "monitor", &format, nullptr,
                                 &attr, &error);
    if (!s) {
        std::fprintf(stderr, "ag-pulse-capture: %s\n", pa_strerror(error));
        return 1;
    }
    std::FILE* raw = std::fopen(argv[2], "wb");
    std::FILE* clock = std::fopen(argv[3], "w");
    if (!raw || !clock) {
        std::fprintf(stderr, "ag-pulse-capture: cannot create the output files\n");
        return 1;
    }
    static unsigned char buffer[441 * 4];
    unsigned long long frames = 0;
    while (!stop) {
        if (pa_simple_read(s, buffer, sizeof buffer, &error) < 0) {
            if (stop) break;
            std::fprintf(stderr, "ag-pulse-capture: %s\n", pa_strerror(error));
            return 1;
        }
        const double now = monotonic_seconds();
        const pa_usec_t latency = pa_simple_get_latency(s, &error);
        frames += 441;
        std::fwrite(buffer, 1, sizeof buffer, raw);
        std::fprintf(clock, "%llu %.6f\n", frames, now - static_cast<double>(latency) / 1e6);
    }
    std::fclose(raw);
    std::fclose(clock);
    pa_simple_free(s);
    return 0;
}
