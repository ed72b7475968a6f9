// SPDX-License-Identifier: MIT
// Finding the sound device: the ULTRASND variable, or a key-press menu with
// the IRQ and port questions. Sets sound_card, sound_irq and sound_port
// (runtime/main_sequence.h).
#pragma once
#include <cstdint>

namespace ag {

// The IRQ and the port for the answer keys 1..6.
extern const uint8_t irq_choices[6];
extern const uint16_t port_choices[6];

// Texts as printed (code page 437, '$'-terminated).
extern const char greeting_text[];
extern const char menu_text[];
extern const char irq_question_text[];
extern const char port_question_text[];

// Greets, then takes the device from ULTRASND or from the menu. A key other
// than 1, 2 or 3 at the menu means no sound; a key other than 1..6 repeats
// the IRQ or port question. The end of the input at any question means no
// sound (the program never waits for keys that cannot come).
void sound_dialogue();

// Looks for an environment string whose first eight characters are
// "ULTRASND" and takes the port (first number, read as hexadecimal digits)
// and the IRQ (fourth number) from it. Numbers that the value does not have
// leave sound_port and sound_irq as they are. Returns whether it was found.
bool parse_ultrasnd();

struct ParsedNumber {
    uint32_t value = 0;
    const char* next = nullptr;  // after the character that ended the number
    bool found = false;          // false: no digit before the end of the string
};
// Skips to the first decimal digit and reads decimal digits as digits of
// `base` (so "220" in base 16 is 0x220); the first non-digit ends the number
// and is skipped. Never reads past the string's terminating zero.
ParsedNumber parse_number(const char* position, unsigned base);

}  // namespace ag
