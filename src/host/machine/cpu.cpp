// SPDX-License-Identifier: MIT
#include "host/machine/cpu.h"

namespace ag::host {

namespace {

// Starts in real time; the pace fields are only meaningful in virtual time.
struct CpuState {
    TimeMode mode = TimeMode::real;
    unsigned ticks_per_step = 1;
    unsigned frames_per_step = 2;
};

CpuState& state() {
    static CpuState s;
    return s;
}

}  // namespace

std::recursive_mutex& irq_mutex() {
    static std::recursive_mutex m;
    return m;
}

TimeMode time_mode() { return state().mode; }
unsigned virtual_ticks_per_step() { return state().ticks_per_step; }
unsigned virtual_frames_per_step() { return state().frames_per_step; }

void set_time_mode(TimeMode mode, unsigned ticks_per_step, unsigned frames_per_step) {
    CpuState& s = state();
    s.mode = mode;
    // Switching to real time keeps the last virtual pace. Zero is turned into 1 so the virtual
    // rule never divides by zero frames.
    if (mode == TimeMode::virtual_time) {
        s.ticks_per_step = ticks_per_step ? ticks_per_step : 1;
        s.frames_per_step = frames_per_step ? frames_per_step : 1;
    }
}

}  // namespace ag::host
