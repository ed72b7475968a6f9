// SPDX-License-Identifier: MIT
// The show run in this process in virtual time at the reference pace, with a
// hash of every frame drawn and of every block of samples the cards play,
// keyed by frame number and by the sample position the block starts at: two
// runs (or stretches of runs) are compared through them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/timer.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"
#include "viewer/snapshot.h"
#include "viewer/viewer.h"

namespace ag::test {

inline uint64_t mix(uint64_t h, const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

struct Recording {
    std::map<uint64_t, uint64_t> frames;
    std::map<uint64_t, uint64_t> samples;
    uint64_t frame = 0;
    uint64_t sample = 0;
    // From now on: the positions the machine's counters say.
    void align() {
        frame = host::timer_frames_served();
        sample = host::audio_frames_rendered();
    }
};

// Where frames and samples go (none: nowhere), and how many frames were
// handed to the display.
inline Recording*& recording() {
    static Recording* r = nullptr;
    return r;
}
inline int& frames_presented() {
    static int n = 0;
    return n;
}

// A fresh start-up up to the show's first frame, for `card` (no_sound, 0 sb,
// 2 sbpro, 1 gus). `before_start` runs after the reset, before start-up.
template <class F>
void start_show_in_process(uint8_t card, uint64_t seed, F before_start) {
    reset_everything();
    host::set_virtual_time(3, 7, seed);
    host::capture_console(true);
    host::set_display_backend(nullptr);
    run_options.preset_sound_card = card;
    attach_viewer(true);
    host::set_frame_listener([](const uint8_t* pixels, const uint8_t* palette) {
        ++frames_presented();
        Recording* r = recording();
        if (!r) return;
        r->frames[r->frame++] = mix(mix(0xCBF29CE484222325ull, pixels, 64000), palette, 768);
    });
    host::set_virtual_audio_listener([](const int16_t* s, std::size_t n) {
        Recording* r = recording();
        if (!r) return;
        r->samples[r->sample] = mix(0xCBF29CE484222325ull, reinterpret_cast<const uint8_t*>(s), n * 4);
        r->sample += n;
    });
    before_start();
    start_up();
}

inline void start_show_in_process(uint8_t card, uint64_t seed) {
    start_show_in_process(card, seed, [] {});
}

inline void stop_listening() {
    host::set_frame_listener(nullptr);
    host::set_virtual_audio_listener(nullptr);
    recording() = nullptr;
}

// Runs frames until tick_count reaches `tick`; false when the show ended first.
inline bool run_to_tick(uint32_t tick) {
    while (tick_count < tick)
        if (!run_one_frame()) return false;
    return true;
}

// Every frame and block of `run` is the reference's at the same position.
inline void expect_matches(const Recording& run, const Recording& reference, const std::string& what) {
    ASSERT_FALSE(run.frames.empty()) << what;
    for (const auto& [frame, hash] : run.frames) {
        auto it = reference.frames.find(frame);
        ASSERT_NE(it, reference.frames.end()) << what << " frame " << frame;
        ASSERT_EQ(hash, it->second) << what << " frame " << frame;
    }
    for (const auto& [at, hash] : run.samples) {
        auto it = reference.samples.find(at);
        ASSERT_NE(it, reference.samples.end()) << what << " samples at " << at;
        ASSERT_EQ(hash, it->second) << what << " samples at " << at;
    }
}

}  // namespace ag::test
