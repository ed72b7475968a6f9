// SPDX-License-Identifier: MIT
// Seeking in the show (virtual time at the reference pace, the Ultrasound):
// from the seek to the new frame drawn with its ticks' sound played, over 30
// targets spread at random over the whole show, with the snapshots made
// ahead up to the end (as a live run has them after its first seconds) and
// with only the show's first state (right after the start). The median and
// the worst are counters; so are the engine's keyframes and the memory all
// its snapshots own at the end of the show.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"
#include "viewer/seek.h"
#include "viewer/snapshot.h"
#include "viewer/viewer.h"

namespace {

void start_live_show() {
    ag::reset_everything();
    ag::host::set_virtual_time(3, 7, 1);
    ag::host::capture_console(true);
    ag::host::set_display_backend(nullptr);
    ag::run_options.preset_sound_card = 1;
    ag::install_seek_engine();
    ag::start_up();
    while (ag::tick_count < 300 && ag::run_one_frame()) {
    }
}

std::vector<uint32_t> random_targets() {
    std::mt19937 rng(2026);
    std::uniform_int_distribution<uint32_t> tick(0, ag::show_end_tick - 1);
    std::vector<uint32_t> t(30);
    for (uint32_t& x : t) x = tick(rng);
    return t;
}

// Times each seek (and the frame drawn after it) in milliseconds.
std::vector<double> time_seeks(const std::vector<uint32_t>& targets) {
    std::vector<double> ms;
    for (uint32_t t : targets) {
        const auto start = std::chrono::steady_clock::now();
        ag::seek_engine_seek(t);
        ag::run_one_frame();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return ms;
}

void report(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
    const ag::SeekStats s = ag::seek_stats();
    state.counters["keyframes"] = static_cast<double>(s.keyframes);
    state.counters["snapshots_MB"] = static_cast<double>(s.owned_bytes) / 1e6;
}

// After the snapshots ahead reach the end of the show.
void BM_SeekWithSnapshotsAhead(benchmark::State& state) {
    start_live_show();
    while (ag::seek_engine_run_ahead(1.0)) {
    }
    const std::vector<uint32_t> targets = random_targets();
    std::vector<double> ms;
    for (auto _ : state) ms = time_seeks(targets);
    report(state, ms);
    ag::reset_everything();
}
BENCHMARK(BM_SeekWithSnapshotsAhead)->Unit(benchmark::kMillisecond)->Iterations(3);

// Targets that are keyframes: a restore, no frame run.
void BM_SeekToAKeyframe(benchmark::State& state) {
    start_live_show();
    while (ag::seek_engine_run_ahead(1.0)) {
    }
    std::vector<uint32_t> targets;
    for (uint32_t t : random_targets()) targets.push_back(t / ag::keyframe_ticks * ag::keyframe_ticks);
    std::vector<double> ms;
    for (auto _ : state) ms = time_seeks(targets);
    report(state, ms);
    ag::reset_everything();
}
BENCHMARK(BM_SeekToAKeyframe)->Unit(benchmark::kMillisecond)->Iterations(3);

// Right after the start: nothing made ahead yet, each seek runs on from
// the furthest state made so far (the first seeks far ahead are the slow ones).
void BM_SeekBeforeRunningAhead(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        start_live_show();
        state.ResumeTiming();
        ms = time_seeks(random_targets());
    }
    report(state, ms);
    ag::reset_everything();
}
BENCHMARK(BM_SeekBeforeRunningAhead)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
