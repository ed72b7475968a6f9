// SPDX-License-Identifier: MIT
#include "runtime/sound_dialogue.h"

#include <cstring>

#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "runtime/main_sequence.h"

namespace ag {

// Index k belongs to answer key '1' + k. For example, key 3 gives IRQ 5 and port 0x230.
const uint8_t irq_choices[6] = {2, 3, 5, 7, 11, 15};
const uint16_t port_choices[6] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};

// 0x84 is a-umlaut in code page 437.
const char greeting_text[] = "\r\n Tahtoisin olla v\x84kivaltainen nakkipaketti.\r\n$";
const char menu_text[] =
    "What soundcard do you have?\r\n"
    "1] Sound Blaster\r\n"
    "2] Gravis Ultrasound\r\n"
    "3] Sound Blaster Pro\r\n"
    "Q] No sound\r\n$";
const char irq_question_text[] = "Choose IRQ: 1=2, 2=3, 3=5, 4=7, 5=11, 6=15\r\n$";
const char port_question_text[] = "Choose I/O port: 1=210h, 2=220h etc..\r\n$";

namespace {

constexpr int end_of_input = -1;

// The key's character code minus that of '1', modulo 256; end_of_input when
// no key can come.
int key_answer() {
    int key = host::read_key();
    if (key == host::key_end_of_input) return end_of_input;
    // Masking to a byte makes keys below '1' large: '0' gives 255, 'Q' gives 32, and only '1'..'6'
    // give 0..5.
    return (key - '1') & 0xFF;
}

// Asks until a key 1..6 comes; end_of_input when the input ends first.
int choose_one_of_six(const char* question) {
    for (;;) {
        host::print_dollar_string(question);
        int k = key_answer();
        // Any answer above 5 prints the same question again and waits for another key.
        if (k == end_of_input || k <= 5) return k;
    }
}

}  // namespace

ParsedNumber parse_number(const char* p, unsigned base) {
    ParsedNumber r;
    while (*p && !(*p >= '0' && *p <= '9')) ++p;
    if (!*p) {
        r.next = p;
        return r;
    }
    r.found = true;
    r.value = static_cast<uint32_t>(*p++ - '0');
    while (*p >= '0' && *p <= '9') r.value = r.value * base + static_cast<uint32_t>(*p++ - '0');
    r.next = *p ? p + 1 : p;  // the ending character is skipped, the string's end is not
    return r;
}

bool parse_ultrasnd() {
    for (const char* e = host::environment(); *e; e += std::strlen(e) + 1) {
        // The numbers are read from just after the eight letters. parse_number skips the '=' and
        // anything else before the first digit.
        if (std::strncmp(e, "ULTRASND", 8) != 0) continue;
        ParsedNumber port = parse_number(e + 8, 16);
        if (port.found) sound_port = static_cast<uint16_t>(port.value);
        // The two middle numbers are read only to move past them to the IRQ.
        ParsedNumber dma_1 = parse_number(port.next, 16);
        ParsedNumber dma_2 = parse_number(dma_1.next, 16);
        ParsedNumber irq = parse_number(dma_2.next, 10);
        if (irq.found) sound_irq = static_cast<uint8_t>(irq.value);
        return true;
    }
    return false;
}

void sound_dialogue() {
    host::print_dollar_string(greeting_text);
    // When the variable is present, card 1 is chosen with no menu, even if its value held no
    // numbers.
    if (parse_ultrasnd()) {
        sound_card = 1;
        return;
    }
    host::print_dollar_string(menu_text);
    int k = key_answer();
    if (k == end_of_input) {
        sound_card = no_sound;
        return;
    }
    // Keys 1, 2 and 3 store 0, 1 and 2. Any other key stores its value as it is (for example, 'Q'
    // stores 32), which counts as no sound, and no further question is asked.
    sound_card = static_cast<uint8_t>(k);
    if (k > 2) return;
    k = choose_one_of_six(irq_question_text);
    if (k == end_of_input) {
        sound_card = no_sound;
        return;
    }
    sound_irq = irq_choices[k];
    k = choose_one_of_six(port_question_text);
    if (k == end_of_input) {
        sound_card = no_sound;
        return;
    }
    sound_port = port_choices[k];
}

}  // namespace ag
