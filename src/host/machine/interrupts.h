// SPDX-License-Identifier: MIT
// Interrupt lines of the virtual PC: a handler per line, the controllers' mask
// bits and end-of-interrupt. The timer line (0) is delivered on the main
// thread by service_timer(); card lines are raised as the cards are fed
// (audio_out.h), with interrupts held off.
#pragma once
#include <cstdint>

namespace ag::host {

using IrqHandler = void (*)();

// Makes `handler` the handler of line `irq` (0..15) and returns the previous one.
// A number outside 0..15 names no line: installing, enabling and disabling do
// nothing, it reads as disabled with no handler, and raising it runs nothing.
IrqHandler install_irq_handler(int irq, IrqHandler handler);
IrqHandler irq_handler(int irq);
// Clears (enable) or sets (disable) the line's bit in the controllers' masks.
void enable_irq(int irq);
void disable_irq(int irq);
bool irq_enabled(int irq);
// Bit 1 of the primary controller's mask: while set the keyboard's keys are
// not consumed by anybody and the last scan code stays in the data port.
void mask_keyboard_irq(bool masked);
bool keyboard_irq_masked();
// The masks as the program found them, put back by exit_to_dos.
void restore_irq_masks();
// End-of-interrupt (0x20 to the controller's command port); counted for tests.
void acknowledge_irq(int irq);
uint64_t acknowledge_count();

// Raises line `irq`: when it is enabled and has a handler, runs the handler
// with interrupts held off (the IrqOff lock). Returns whether it ran.
bool raise_irq(int irq);

void reset_interrupts();

}  // namespace ag::host
