// SPDX-License-Identifier: MIT
#include "runtime/timeline.h"

#include "host/dos/dos.h"
#include "host/machine/interrupts.h"
#include "host/machine/timer.h"
#include "script/scenes.h"
#include "host/machine/state_registry.h"

namespace ag {

// Counts timer ticks from the moment clock_start zeroes it; the phase table is compared with this
// count.
uint32_t tick_count = 0;
uint32_t phase_index = 0;

// Entry k is compared while phase_index is k: the first tick of phase k + 1.
const uint32_t phase_start_table[phase_count] = {
    0,    113,  229,  461,  577,  693,  811,  928,  1044, 1160,
    1276, 1392, 1508, 1624, 1740, 1799, 1857, 1973, 2089, 2205,
    2321, 2437, 2555, 2575, 2691, 2808, 2924, 3040, 3156, 3272,
    3388, 3504, 3621, 3737, 3755, 3773, 3791, 3809, 3827, 3846,
};

Routine const phase_handler_table[phase_count] = {
    phase_1_tick,  phase_1_tick,  phase_2_tick,  phase_3_tick,  phase_4_tick,
    phase_5_tick,  phase_6_tick,  phase_7_tick,  phase_8_tick,  phase_9_tick,
    phase_10_tick, phase_11_tick, phase_10_tick, phase_13_tick, phase_14_tick,
    phase_15_tick, phase_14_tick, phase_17_tick, phase_18_tick, phase_19_tick,
    phase_20_tick, phase_21_tick, phase_22_tick, phase_23_tick, phase_23_tick,
    phase_23_tick, phase_23_tick, phase_27_tick, phase_27_tick, phase_29_tick,
    phase_29_tick, phase_29_tick, phase_29_tick, phase_33_tick, phase_33_tick,
    phase_33_tick, phase_33_tick, phase_33_tick, phase_33_tick, phase_33_tick,
};

Routine frame_routine = frame_flares;
Routine tick_player_hook = nullptr;

namespace {
host::IrqHandler saved_timer_handler = nullptr;
}

void tick_handler() {
    host::acknowledge_irq(0);
    tick_count = tick_count + 1;
    // The phase advances by at most one per tick. Index 0 is compared with 0, so the first tick
    // moves to index 1. At tick 113, index 1 moves to 2. Index 39 never moves further.
    if (tick_count >= phase_start_table[phase_index]) {
        uint32_t next = phase_index + 1;
        phase_index = next >= phase_count ? phase_count - 1 : next;
    }
    // The current phase's handler runs on every tick, including the tick on which the phase
    // changed, and the player hook follows it.
    phase_handler_table[phase_index]();
    // The hook is read once into a local, so the null check and the call use the same value.
    if (Routine poll = tick_player_hook) poll();
}

void ack_only_handler() { host::acknowledge_irq(0); }

void clock_start() {
    {
        // The handler and the 30 Hz divisor are set together with interrupts held off, so no tick
        // can arrive with only one of them in place.
        host::IrqOff off;
        saved_timer_handler = host::install_irq_handler(0, tick_handler);
        host::set_timer_divisor(tick_divisor);
    }
    tick_count = 0;
}

void clock_stop() {
    host::IrqOff off;
    // After this the timer line only acknowledges, so no phase handler or player poll runs again.
    host::install_irq_handler(0, ack_only_handler);
    (void)saved_timer_handler;  // the previous handler is the machine's own; ack_only stays installed
    // In the standard timer chip, divisor 0 is the full count of 65536.
    host::set_timer_divisor(0);
}

// Only variables go back to their load-time values; the timer hardware and the interrupt line are
// left as they are.
void reset_timeline() {
    tick_count = 0;
    phase_index = 0;
    frame_routine = frame_flares;
    tick_player_hook = nullptr;
    saved_timer_handler = nullptr;
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration timeline_state{StateEntry{
    .order = 220,
    .name = "timeline",
    .reset = reset_timeline,
    .transfer =
        [](StateIo& io) {
            io.pod(tick_count);
            // The phase_index is rejected on load unless it is below phase_count, because it
            // indexes both phase tables.
            io.checked(phase_index, [](uint32_t v) { return v < phase_count; }, "phase");
            // A null frame routine is refused; the player hook may be null, as it is when no sound
            // was chosen.
            io.routine(frame_routine, host::RoutineRole::frame, host::StateIo::Null::refused);
            io.routine(tick_player_hook, host::RoutineRole::player_hook);
            io.routine(saved_timer_handler, host::RoutineRole::timer_irq);
        },
}};

// Every routine the timeline's pointers and the timer's line can hold.
struct TimelineRoutines {
    // Names carry the table index, so a handler that appears at several indices is registered once
    // per index.
    TimelineRoutines() {
        for (std::size_t i = 0; i < phase_count; ++i)
            host::register_routine(host::RoutineRole::tick, ("phase_tick_" + std::to_string(i)).c_str(),
                                   phase_handler_table[i]);
    }
} timeline_routines;

const host::RoutineRegistration tick_handler_routine{host::RoutineRole::timer_irq, "tick_handler", tick_handler};
const host::RoutineRegistration ack_only_routine{host::RoutineRole::timer_irq, "ack_only_handler", ack_only_handler};
// Every frame routine that a phase tick can store in frame_routine is registered under the frame
// role by its own name.
#define AG_ROUTINE(f) const host::RoutineRegistration f##_routine{host::RoutineRole::frame, #f, f}
AG_ROUTINE(frame_flares);
AG_ROUTINE(frame_logo);
AG_ROUTINE(frame_grain);
AG_ROUTINE(frame_word);
AG_ROUTINE(frame_cloud);
AG_ROUTINE(frame_rotozoom_text);
AG_ROUTINE(frame_rotozoom_star);
AG_ROUTINE(frame_star);
AG_ROUTINE(frame_tunnel_text);
AG_ROUTINE(frame_core_text);
AG_ROUTINE(frame_plain_cube);
AG_ROUTINE(frame_tunnel_ball);
AG_ROUTINE(frame_ball);
AG_ROUTINE(frame_greetings);
AG_ROUTINE(frame_greetings_star);
AG_ROUTINE(frame_picture);
AG_ROUTINE(frame_final_cloud);
#undef AG_ROUTINE

}  // namespace

}  // namespace ag
