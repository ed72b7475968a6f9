// SPDX-License-Identifier: MIT
// Snapshots of the whole machine at tick 1500 of the show (virtual time at
// the reference pace): taking one, restoring one, and the bytes each owns
// (pages shared with the start-up baseline not counted).
#include <benchmark/benchmark.h>

#include <string>

#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"
#include "viewer/snapshot.h"
#include "viewer/viewer.h"

namespace {

void show_at_tick(uint8_t card, uint32_t tick) {
    ag::reset_everything();
    ag::host::set_virtual_time(3, 7, 1);
    ag::host::capture_console(true);
    ag::host::set_display_backend(nullptr);
    ag::run_options.preset_sound_card = card;
    ag::attach_viewer(true);
    ag::start_up();
    while (ag::tick_count < tick && ag::run_one_frame()) {
    }
}

void BM_Snapshot(benchmark::State& state) {
    show_at_tick(static_cast<uint8_t>(state.range(0)), 1500);
    std::size_t owned = 0;
    for (auto _ : state) {
        ag::Snapshot s = ag::snapshot();
        owned = ag::snapshot_info(s).owned_bytes;
        benchmark::DoNotOptimize(s);
    }
    state.counters["owned_bytes"] = static_cast<double>(owned);
    ag::reset_everything();
}

void BM_Restore(benchmark::State& state) {
    show_at_tick(static_cast<uint8_t>(state.range(0)), 1500);
    const ag::Snapshot s = ag::snapshot();
    for (auto _ : state) {
        ag::restore(s);
        benchmark::ClobberMemory();
    }
    ag::reset_everything();
}

void BM_SnapshotToBytes(benchmark::State& state) {
    show_at_tick(static_cast<uint8_t>(state.range(0)), 1500);
    const ag::Snapshot s = ag::snapshot();
    std::size_t n = 0;
    for (auto _ : state) {
        auto bytes = ag::snapshot_to_bytes(s);
        n = bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(n);
    ag::reset_everything();
}

// Reading bytes back: every check of a state from elsewhere (a save state
// loaded, a rewind step) before anything is changed.
void BM_SnapshotFromBytes(benchmark::State& state) {
    show_at_tick(static_cast<uint8_t>(state.range(0)), 1500);
    const std::vector<uint8_t> bytes = ag::snapshot_to_bytes(ag::snapshot());
    std::string why;
    for (auto _ : state) {
        auto s = ag::snapshot_from_bytes(bytes, why);
        if (!s) state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(s);
    }
    ag::reset_everything();
}

// 3 no sound, 0 Sound Blaster, 2 Sound Blaster Pro, 1 Gravis Ultrasound.
BENCHMARK(BM_Snapshot)->Arg(3)->Arg(0)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Restore)->Arg(3)->Arg(0)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotToBytes)->Arg(3)->Arg(0)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotFromBytes)->Arg(3)->Arg(0)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
