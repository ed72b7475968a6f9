// SPDX-License-Identifier: MIT
// The processor's side of the virtual PC that every device needs: the
// interrupt flag and how the machine's time runs. This header is the bottom of
// src/host: devices and cards include it; it includes none of them.
#pragma once
#include <mutex>

namespace ag::host {

// ---- Interrupts disabled --------------------------------------------------
// The one lock shared by the main thread and any other thread that reaches
// the machine (a test's feeding thread, a platform's audio thread). Holding
// it is what "interrupts held off" means on this machine.
std::recursive_mutex& irq_mutex();
class IrqOff {
public:
    IrqOff() { irq_mutex().lock(); }
    ~IrqOff() { irq_mutex().unlock(); }
    IrqOff(const IrqOff&) = delete;
    IrqOff& operator=(const IrqOff&) = delete;
};

// ---- Time mode ------------------------------------------------------------
// Real time runs by the monotonic clock; virtual time by a fixed rule: before
// the f-th frame after the clock was programmed, floor(f * ticks_per_step /
// frames_per_step) timer ticks have fallen due.
enum class TimeMode { real, virtual_time };
TimeMode time_mode();
unsigned virtual_ticks_per_step();
unsigned virtual_frames_per_step();
// Sets the mode and the pace (0 counts as 1). The machine's owner calls it
// (set_virtual_time, set_real_time in dos/dos.h), which also reseeds what
// depends on it.
void set_time_mode(TimeMode mode, unsigned ticks_per_step = 1, unsigned frames_per_step = 2);

}  // namespace ag::host
