// SPDX-License-Identifier: MIT
#include "host/machine/interrupts.h"

#include <array>
#include <atomic>

#include "host/machine/cpu.h"
#include "host/machine/state_registry.h"

namespace ag::host {

namespace {

struct InterruptState {
    std::array<IrqHandler, 16> handlers{};
    // Masks as found at start: everything but the timer, keyboard and cascade off.
    uint16_t initial_mask = 0xFFF8;
    uint16_t mask = 0xFFF8;
    std::atomic<uint64_t> acks{0};
};

InterruptState& state() {
    static InterruptState s;
    return s;
}

// The two controllers have lines 0..15. A number outside them (an IRQ taken
// from the environment, say) names no line: it has no handler, no mask bit,
// and nothing can raise it.
bool line_exists(int irq) { return irq >= 0 && irq < 16; }

}  // namespace

IrqHandler install_irq_handler(int irq, IrqHandler handler) {
    if (!line_exists(irq)) return nullptr;
    IrqOff off;
    InterruptState& s = state();
    IrqHandler previous = s.handlers.at(static_cast<std::size_t>(irq));
    s.handlers.at(static_cast<std::size_t>(irq)) = handler;
    return previous;
}

IrqHandler irq_handler(int irq) {
    if (!line_exists(irq)) return nullptr;
    IrqOff off;
    return state().handlers.at(static_cast<std::size_t>(irq));
}

void enable_irq(int irq) {
    if (!line_exists(irq)) return;
    IrqOff off;
    state().mask = static_cast<uint16_t>(state().mask & ~(1u << irq));
}

void disable_irq(int irq) {
    if (!line_exists(irq)) return;
    IrqOff off;
    state().mask = static_cast<uint16_t>(state().mask | (1u << irq));
}

bool irq_enabled(int irq) {
    if (!line_exists(irq)) return false;
    IrqOff off;
    return (state().mask & (1u << irq)) == 0;
}

void mask_keyboard_irq(bool masked) {
    if (masked)
        disable_irq(1);
    else
        enable_irq(1);
}

bool keyboard_irq_masked() { return !irq_enabled(1); }

void restore_irq_masks() {
    IrqOff off;
    state().mask = state().initial_mask;
}

void acknowledge_irq(int) { state().acks.fetch_add(1, std::memory_order_relaxed); }
uint64_t acknowledge_count() { return state().acks.load(std::memory_order_relaxed); }

bool raise_irq(int irq) {
    if (!line_exists(irq)) return false;
    IrqOff off;
    InterruptState& s = state();
    if (s.mask & (1u << irq)) return false;
    IrqHandler h = s.handlers.at(static_cast<std::size_t>(irq));
    if (!h) return false;
    h();
    return true;
}

void reset_interrupts() {
    IrqOff off;
    InterruptState& s = state();
    s.handlers.fill(nullptr);
    s.mask = s.initial_mask;
    s.acks = 0;
}

namespace {

const StateRegistration interrupts_state{StateEntry{
    .order = 160,
    .name = "interrupts",
    .reset = reset_interrupts,
    .transfer =
        [](StateIo& io) {
            InterruptState& s = state();
            // The timer's line holds a timer handler (run by the frame
            // loop's service_timer), every other line a card's (raised as
            // the cards are fed).
            for (std::size_t line = 0; line < s.handlers.size(); ++line)
                io.routine(s.handlers[line], line == 0 ? RoutineRole::timer_irq : RoutineRole::card_irq);
            io.pod(s.mask);
            io.atomic(s.acks);
        },
}};

}  // namespace

}  // namespace ag::host
