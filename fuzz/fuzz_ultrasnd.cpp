// SPDX-License-Identifier: MIT
// Arbitrary environment blocks: the input split at zero bytes gives the
// entries. parse_ultrasnd must stay inside the block and change the port and
// the IRQ only when it finds the variable; parse_number must stay inside its
// string and always move forward. When the variable is found, the card goes
// on the bus at whatever port and IRQ it names and the music plays a few ticks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bring_up.h"
#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "runtime/main_sequence.h"
#include "runtime/player_calls.h"
#include "runtime/sound_dialogue.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Walks a string with parse_number until it finds no more numbers.
void walk_numbers(const std::string& text, unsigned base) {
    const char* p = text.c_str();
    const char* end = p + std::strlen(p);
    for (;;) {
        ag::ParsedNumber n = ag::parse_number(p, base);
        check(n.next != nullptr && n.next >= p && n.next <= end);
        if (!n.found) {
            check(n.next == end);
            return;
        }
        check(n.next > p);
        p = n.next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ag;
    std::vector<std::string> entries;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            entries.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty()) entries.push_back(current);

    for (const std::string& e : entries) {
        walk_numbers(e, 10);
        walk_numbers(e, 16);
    }

    reset_everything();
    host::set_virtual_time(1, 2, 1);
    host::set_display_backend(nullptr);
    host::capture_console(true);
    host::set_environment(entries);
    host::set_key_input("");  // the menu, if shown, gets no key: no sound
    const bool found = parse_ultrasnd();
    if (!found) check(sound_port == 0x220 && sound_irq == 7);

    reset_main_sequence();
    choose_sound_device();
    check(found ? sound_card == 1 : sound_card > 2);
    if (found) fuzz::play_chosen_device(8);
    return 0;
}
