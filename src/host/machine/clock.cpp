// SPDX-License-Identifier: MIT
#include "host/machine/clock.h"

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "host/machine/audio_out.h"
#include "host/machine/timer.h"

namespace ag::host {

namespace {

using Clock = std::chrono::steady_clock;

struct MachineClock {
    Clock::time_point start = Clock::now();
    Clock::duration paused_total{};
    Clock::time_point paused_since{};
    std::atomic<bool> paused{false};
    // Why: the window or page is hidden, the viewer paused the show, or a
    // seek is being prepared.
    bool hidden = false;
    bool held = false;
    bool seeking = false;
    bool reference = true;
    // Tests: the wall clock's rate, and the machine time it had reached when
    // the rate last changed (the wall clock runs on from there).
    double rate = 1.0;
    double before_rate = 0.0;
    // Machine time when the sound last started from nothing queued (the
    // timer programmed, a seek).
    double sound_start = 0.0;
};

MachineClock& state() {
    static MachineClock c;
    return c;
}

double wall_seconds() {
    MachineClock& c = state();
    Clock::time_point now = c.paused ? c.paused_since : Clock::now();
    return c.before_rate + c.rate * std::chrono::duration<double>(now - c.start - c.paused_total).count();
}

double period_seconds() {
    uint32_t d = timer_divisor() == 0 ? 65536u : timer_divisor();
    return d / pit_clock_hz;
}

}  // namespace

void restart_machine_clock() {
    MachineClock& c = state();
    c.start = Clock::now();
    c.paused_total = {};
    c.paused_since = c.start;
    c.before_rate = 0.0;
    c.sound_start = 0.0;
    restart_audio_feed();
}

double machine_seconds() {
    if (audio_device_open()) return static_cast<double>(audio_feed_frames()) / audio_device_rate();
    return wall_seconds();
}

double heard_seconds() {
    if (audio_device_open())
        return (static_cast<double>(audio_feed_frames()) - audio_frames_ahead()) / audio_device_rate();
    return wall_seconds();
}

namespace {

void apply_pause() {
    MachineClock& c = state();
    const bool paused = c.hidden || c.held || c.seeking;
    if (paused == c.paused) return;
    if (paused) {
        c.paused_since = Clock::now();
    } else {
        c.paused_total += Clock::now() - c.paused_since;
    }
    c.paused = paused;
    pause_audio_device(paused);
}

}  // namespace

void set_machine_paused(bool paused) {
    state().hidden = paused;
    apply_pause();
}

void set_machine_held(bool held) {
    state().held = held;
    apply_pause();
}

bool machine_held() { return state().held; }

void set_machine_seeking(bool seeking) {
    state().seeking = seeking;
    apply_pause();
}

bool machine_paused() { return state().paused; }

void set_wall_clock_rate(double rate) {
    MachineClock& c = state();
    if (!(rate > 0)) return;
    const double reached = wall_seconds();
    c.start = Clock::now();
    c.paused_total = {};
    c.paused_since = c.start;
    c.before_rate = reached;
    c.rate = rate;
}

void set_machine_seconds(double seconds) {
    state().sound_start = seconds;
    if (audio_device_open()) {
        set_audio_feed_frames(static_cast<uint64_t>(std::llround(seconds * audio_device_rate())));
        return;
    }
    MachineClock& c = state();
    c.start = Clock::now();
    c.paused_total = {};
    c.paused_since = c.start;
    c.before_rate = seconds;
}

void set_reference_pacing(bool on) { state().reference = on; }
bool reference_pacing() { return state().reference; }

double tick_seconds(uint64_t tick) { return static_cast<double>(tick) * period_seconds(); }

double frame_seconds(uint64_t frame) {
    return static_cast<double>(frame) * reference_ticks_per_step / reference_frames_per_step * period_seconds();
}

uint64_t frame_at_or_after(double seconds) {
    if (seconds <= 0) return 0;
    return static_cast<uint64_t>(
        std::ceil(seconds / period_seconds() * reference_frames_per_step / reference_ticks_per_step - 1e-9));
}

// How far ahead of the moment heard the ticks must stay: the sound then
// queued (this and the feed's 110 ms, less the output's latency) outlasts
// the longest turn of a slow host's main thread (a frame and a paint at
// Chromium's CPU 4x and 6x slower: a floor of 0.15 s underran, 0.3 s now
// and then, 0.5 s never in the runs measured).
constexpr double sound_floor_seconds_ahead = 0.5;

double sound_floor_seconds() {
    const double lead = audio_device_lead();
    if (!audio_device_open() || !(lead > 0)) return -std::numeric_limits<double>::infinity();
    const double heard = heard_seconds();
    // A quarter of a second of sound first, then the floor rises by half a
    // second for each second heard (the machine builds its lead at one and
    // a half times real time) up to half a second (half the lead, for a
    // device with less than a second).
    const double since = heard - state().sound_start;
    return heard + std::clamp((since - 0.25) / 2, 0.0, std::min(sound_floor_seconds_ahead, lead / 2));
}

uint64_t machine_frame_now() {
    double t = machine_seconds();
    if (t <= 0) return 0;
    // A hair of slack so that a frame whose time is exactly reached counts.
    return static_cast<uint64_t>(
        std::floor(t / period_seconds() * reference_frames_per_step / reference_ticks_per_step + 1e-9));
}

void reset_machine_clock() {
    MachineClock& c = state();
    c.paused = false;
    c.hidden = false;
    c.held = false;
    c.seeking = false;
    c.paused_total = {};
    c.start = Clock::now();
    c.reference = true;
    c.rate = 1.0;
    c.before_rate = 0.0;
    c.sound_start = 0.0;
}

}  // namespace ag::host
