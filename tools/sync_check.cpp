// SPDX-License-Identifier: MIT
// ag-sync-check: checks a real-time run of the window program against the
// renderer. The run's sound is what the audio device took (SDL's disk audio
// driver: raw 16-bit stereo frames at 44100 Hz, from the moment the device
// opened); its present log (AFTERGLOW_PRESENT_LOG) says, for every frame
// presented, the frame's tick, the moment heard, the machine's time and the
// feed's counters (frames fed by the cards, frames the device took, underruns,
// frames fed and still queued in the device).
//
// Sound: the capture is cut into 0.5 s windows from the first frame of the
// cards' output; windows quieter than -60 dBFS are left out, and so are
// windows in which the device took silence the feed counted as an underrun.
// Every other window must correlate >= 0.99 with the render, best at the
// offset the counters predict: the device's silence before it (before the
// timer started, plus the counted underruns), and nothing else. So one offset
// holds for the whole capture once the counted silence is taken out, and a
// repeated or skipped stretch of the cards' output fails.
// Picture: after the first second, and outside a second after an underrun,
// the presented frame's tick and the moment heard (device's frames taken less
// the device's own delay) agree within 10 ms (median): the frame shown is the
// one whose tick is nearest the moment heard.
// Frames (with --hashes): every frame drawn equals the render's frame of the
// same index at the reference pace.
//
//   ag-sync-check --name CARD --render R.wav --capture C.raw --present P.log
//                 [--hashes H --render-hashes RH] [--seconds S]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t rate = 44100;
constexpr std::size_t window_frames = rate / 2;
constexpr double tick_seconds = 39772.0 / 1193182.0;  // the show's timer period
constexpr long search_frames = 1024;                   // either side of the predicted offset

struct Present {
    uint64_t tick = 0, frame = 0;
    double heard = 0, machine = 0;
    uint64_t fed = 0, taken = 0, underruns = 0, queued = 0;
    // The silence the device played: what it took less the cards' output
    // it took (fed less what it still holds queued).
    int64_t silence() const {
        return static_cast<int64_t>(taken) - (static_cast<int64_t>(fed) - static_cast<int64_t>(queued));
    }
};

int failures = 0;
std::string name = "run";

void fail(const std::string& what) {
    std::printf("%s: FAILED: %s\n", name.c_str(), what.c_str());
    ++failures;
}

bool read_file(const std::string& path, std::vector<uint8_t>& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::vector<int16_t> samples_of(const uint8_t* p, std::size_t bytes) {
    std::vector<int16_t> s(bytes / 2);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(le16(p + 2 * i));
    return s;
}

// Interleaved stereo frames: correlation of a[a0..a0+n) with b[b0..b0+n).
double correlation(const std::vector<int16_t>& a, std::size_t a0, const std::vector<int16_t>& b, std::size_t b0,
                   std::size_t n) {
    const int16_t* x = a.data() + 2 * a0;
    const int16_t* y = b.data() + 2 * b0;
    // Integer sums are exact and vectorise: 16-bit products summed over a
    // window stay far inside 64 bits.
    int64_t xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i < 2 * n; ++i) {
        xy += static_cast<int32_t>(x[i]) * y[i];
        xx += static_cast<int32_t>(x[i]) * x[i];
        yy += static_cast<int32_t>(y[i]) * y[i];
    }
    return xx > 0 && yy > 0 ? static_cast<double>(xy) / std::sqrt(static_cast<double>(xx) * static_cast<double>(yy))
                            : 0.0;
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string render_path, capture_path, present_path, hashes_path, render_hashes_path;
    double min_seconds = 15.0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ag-sync-check: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--name") name = value();
        else if (a == "--render") render_path = value();
        else if (a == "--capture") capture_path = value();
        else if (a == "--present") present_path = value();
        else if (a == "--hashes") hashes_path = value();
        else if (a == "--render-hashes") render_hashes_path = value();
        else if (a == "--seconds") min_seconds = std::atof(value().c_str());
        else {
            std::fprintf(stderr, "ag-sync-check: unknown option '%s'\n", a.c_str());
            return 2;
        }
    }
    if (render_path.empty() || capture_path.empty() || present_path.empty()) {
        std::fprintf(stderr, "usage: ag-sync-check --name CARD --render R.wav --capture C.raw --present P.log "
                             "[--hashes H --render-hashes RH] [--seconds S]\n");
        return 2;
    }

    std::vector<uint8_t> wav, raw;
    if (!read_file(render_path, wav) || wav.size() < 44 || std::memcmp(wav.data(), "RIFF", 4) != 0 ||
        std::memcmp(wav.data() + 8, "WAVE", 4) != 0 || le16(wav.data() + 20) != 1 || le16(wav.data() + 22) != 2 ||
        le32(wav.data() + 24) != rate || le16(wav.data() + 34) != 16) {
        fail("cannot read the render " + render_path + " as a 16-bit stereo 44100 Hz WAV");
        return 1;
    }
    if (!read_file(capture_path, raw)) {
        fail("cannot read the capture " + capture_path);
        return 1;
    }
    const std::vector<int16_t> reference = samples_of(wav.data() + 44, (wav.size() - 44) & ~std::size_t{3});
    std::vector<int16_t> captured = samples_of(raw.data(), raw.size() & ~std::size_t{3});
    const std::size_t reference_frames = reference.size() / 2;

    std::vector<Present> log;
    std::optional<uint64_t> taken_at_close;
    {
        std::ifstream in(present_path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            Present p;
            std::string word;
            uint64_t n = 0;
            if (line.rfind("taken ", 0) == 0) {
                if (fields >> word >> n) taken_at_close = n;
            } else if (fields >> p.tick >> p.frame >> p.heard >> p.machine >> p.fed >> p.taken >> p.underruns) {
                if (!(fields >> p.queued)) p.queued = 0;
                log.push_back(p);
            }
        }
    }
    // SDL plays silence of its own while a device it has just opened is still
    // paused, before the program's first callback: the capture holds that
    // much more than the device took through the feed. It must be silence,
    // and is taken off the front so the feed's counters index the capture.
    if (taken_at_close) {
        const std::size_t frames = captured.size() / 2;
        if (*taken_at_close > frames) {
            fail("the device took " + std::to_string(*taken_at_close) + " frames but the capture holds " +
                 std::to_string(frames));
            return 1;
        }
        const std::size_t lead = frames - static_cast<std::size_t>(*taken_at_close);
        if (lead > 4 * 8192 ||
            std::any_of(captured.begin(), captured.begin() + static_cast<long>(2 * lead), [](int16_t v) { return v != 0; })) {
            fail("the capture holds " + std::to_string(lead) + " frames more than the device took, not all silence");
            return 1;
        }
        if (lead > 0) std::printf("%s: %zu frames of the device's own silence before its first callback\n", name.c_str(), lead);
        captured.erase(captured.begin(), captured.begin() + static_cast<long>(2 * lead));
    }
    const std::size_t captured_frames = captured.size() / 2;
    if (log.size() < 2) {
        fail("no present log in " + present_path);
        return 1;
    }
    const Present last = log.back();
    // The device's rate, from the feed's total and machine time.
    if (last.machine < 1 || std::fabs(static_cast<double>(last.fed) / last.machine - rate) > 1) {
        fail("the device did not run at 44100 Hz (fed " + std::to_string(last.fed) + " frames in " +
             std::to_string(last.machine) + " s)");
        return 1;
    }
    // The device's own delay (one device buffer, and what the program takes
    // the sound server to hold): what the program holds back from the moment
    // heard besides the frames still queued in the device.
    const long buffer = std::lround(static_cast<double>(last.fed) - static_cast<double>(last.queued) - last.heard * rate);
    for (std::size_t i = 1; i < log.size(); ++i) {
        if (log[i].taken < log[i - 1].taken || log[i].fed < log[i - 1].fed || log[i].silence() < log[i - 1].silence()) {
            fail("the present log's counters went back at line " + std::to_string(i + 1));
            return 1;
        }
    }
    if (last.taken > captured_frames + 8192) {
        fail("the device took " + std::to_string(last.taken) + " frames but the capture holds " +
             std::to_string(captured_frames));
        return 1;
    }

    // Sound. Windows from the cards' first frame (after the device's silence
    // before the timer started), up to the last present.
    const int64_t before = log.front().underruns == 0 ? log.front().silence() : -1;
    if (before < 0) {
        fail("an underrun before the first frame was presented");
        return 1;
    }
    // The moment the timer started: nothing fed yet, the silence before it.
    Present origin;
    origin.taken = static_cast<uint64_t>(before);
    log.insert(log.begin(), origin);
    std::size_t loud = 0, quiet = 0, left_out = 0, exact = 0, wrong_offset = 0, poor = 0;
    double worst = 2;
    // Capture -> render, in frames: less the counted silence (0 when the
    // feed neither repeats nor skips), and as found in the device's stream.
    std::map<int64_t, std::size_t> offsets, raw_offsets;
    const double quiet_level = std::pow(10.0, -60.0 / 20.0) * 32768.0;
    std::size_t line = 0;
    for (uint64_t start = static_cast<uint64_t>(before); start + window_frames <= last.taken; start += window_frames) {
        const uint64_t end = start + window_frames;
        // The last log line at or before the window and the first at or
        // after it: no silence counted in between, or the window is left out.
        while (line + 1 < log.size() && log[line + 1].taken <= start) ++line;
        std::size_t after = line;
        while (after < log.size() && log[after].taken < end) ++after;
        if (log[line].taken > start || after == log.size()) {
            ++left_out;
            continue;
        }
        int64_t silence = log[line].silence();
        if (log[after].silence() != silence) {
            ++left_out;
            continue;
        }
        double energy = 0;
        for (std::size_t i = 2 * start; i < 2 * end; ++i) energy += static_cast<double>(captured[i]) * captured[i];
        if (std::sqrt(energy / (2.0 * window_frames)) < quiet_level) {
            ++quiet;
            continue;
        }
        ++loud;
        const long predicted = -static_cast<long>(silence);
        long best_offset = predicted;
        double best = -2;
        for (long off = predicted - search_frames; off <= predicted + search_frames; ++off) {
            long r = static_cast<long>(start) + off;
            if (r < 0 || static_cast<std::size_t>(r) + window_frames > reference_frames) continue;
            double c = correlation(captured, start, reference, static_cast<std::size_t>(r), window_frames);
            if (c > best) {
                best = c;
                best_offset = off;
            }
        }
        ++offsets[best_offset - predicted];
        ++raw_offsets[best_offset];
        worst = std::min(worst, best);
        const std::string at = "window at " + std::to_string((start - before) / double(rate)) + " s of show: ";
        if (best < 0.99 && ++poor <= 5) fail(at + "correlation " + std::to_string(best));
        if (best_offset != predicted) {
            if (++wrong_offset <= 5)
                fail(at + "best offset " + std::to_string(best_offset) + " frames, the counted silence says " +
                     std::to_string(predicted));
        } else {
            long r = static_cast<long>(start) + predicted;
            if (r >= 0 && static_cast<std::size_t>(r) + window_frames <= reference_frames &&
                std::equal(captured.begin() + static_cast<long>(2 * start), captured.begin() + static_cast<long>(2 * end),
                           reference.begin() + 2 * r))
                ++exact;
        }
    }
    auto list = [](const std::map<int64_t, std::size_t>& m) {
        std::string s;
        for (const auto& [off, n] : m) s += (s.empty() ? "" : ", ") + std::to_string(off) + " (" + std::to_string(n) + ")";
        return s;
    };
    std::printf("%s: sound: %zu loud windows, worst correlation %.4f, %zu identical to the render; offset less the "
                "counted silence, frames (windows): %s; offset in the device's stream: %s; silence before the show "
                "%lld frames, %llu underruns (%lld frames), %zu windows left out for them, %zu quiet\n",
                name.c_str(), loud, loud ? worst : 0.0, exact, list(offsets).c_str(), list(raw_offsets).c_str(),
                static_cast<long long>(before), static_cast<unsigned long long>(last.underruns),
                static_cast<long long>(last.silence() - before), left_out, quiet);
    if (loud * 0.5 < min_seconds)
        fail("only " + std::to_string(loud * 0.5) + " s of loud windows aligned (at least " +
             std::to_string(min_seconds) + " s wanted)");

    // Picture against sound: the presented frame's tick against the moment
    // heard, from the device's frames taken less one buffer and the silence
    // counted before it.
    std::vector<double> diffs;
    double quiet_until = -1;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const Present& p = log[i];
        if (i > 0 && p.underruns != log[i - 1].underruns) quiet_until = p.machine + 1.0;
        if (p.machine < 1.0 || p.machine < quiet_until) continue;
        double heard = (static_cast<double>(p.taken) - buffer - static_cast<double>(p.silence())) / rate;
        diffs.push_back(static_cast<double>(p.tick) * tick_seconds - heard);
    }
    const double m = median(diffs);
    std::printf("%s: picture minus sound: median %.1f ms over %zu presents (device buffer %ld frames)\n", name.c_str(),
                m * 1000, diffs.size(), buffer);
    if (diffs.size() < 70 * 5) fail("only " + std::to_string(diffs.size()) + " presents to measure");
    else if (!(std::fabs(m) <= 0.010)) fail("picture and sound " + std::to_string(m * 1000) + " ms apart (median)");

    // Frames drawn against the render's of the same index.
    if (!hashes_path.empty()) {
        std::map<uint64_t, std::pair<uint64_t, std::string>> want;
        std::ifstream rin(render_hashes_path);
        uint64_t index, tick;
        std::string hash;
        while (rin >> index >> tick >> hash) want[index] = {tick, hash};
        std::ifstream hin(hashes_path);
        std::size_t drawn = 0, differ = 0, skips = 0, run = 0, longest = 0;
        uint64_t previous = 0;
        while (hin >> index >> tick >> hash) {
            run = drawn > 0 && index == previous + 1 ? run + 1 : 1;
            if (drawn > 0 && index != previous + 1) ++skips;
            longest = std::max(longest, run);
            auto w = want.find(index);
            if (w == want.end() || w->second.first != tick || w->second.second != hash) {
                if (differ == 0)
                    fail("frame " + std::to_string(index) + " (tick " + std::to_string(tick) +
                         ") differs from the render's");
                ++differ;
            }
            previous = index;
            ++drawn;
        }
        std::printf("%s: frames: %zu drawn, %zu differ from the render, %zu skips, longest run %zu\n", name.c_str(),
                    drawn, differ, skips, longest);
        // With sound the feed cannot run ahead of the ticks, so the frame
        // loop never falls far enough behind to skip.
        if (skips > 0) fail(std::to_string(skips) + " skips in the frames drawn");
        if (longest < 700) fail("fewer than 700 frames in a row (10 s) compared");
    }
    return failures ? 1 : 0;
}
