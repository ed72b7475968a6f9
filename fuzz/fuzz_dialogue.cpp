// SPDX-License-Identifier: MIT
// Arbitrary key streams at the sound dialogue (no ULTRASND in the
// environment). The choice must be one the menu offers, with an IRQ and a
// port from the answer tables, the questions asked again for every wrong key,
// and a card, when one was chosen, must start and play a few ticks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The text as the console shows it (code page 437 to UTF-8, up to the '$').
std::string shown(const char* dollar_text) {
    std::string out;
    for (const char* p = dollar_text; *p && *p != '$'; ++p) out += ag::host::cp437_to_utf8(static_cast<uint8_t>(*p));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ag;
    const std::string keys(reinterpret_cast<const char*>(data), size);
    reset_everything();
    host::set_virtual_time(1, 2, 1);
    host::set_display_backend(nullptr);
    host::capture_console(true);
    host::set_environment(std::vector<std::string>{});
    host::set_key_input(keys);
    choose_sound_device();

    // Reference: how the answers should go.
    auto answer = [](char key) { return static_cast<uint8_t>(key - '1'); };
    std::size_t at = 0;
    uint8_t card = no_sound;
    std::size_t irq_asked = 0, port_asked = 0;
    int irq = -1, port = -1;
    if (at < keys.size()) {
        card = answer(keys[at++]);
        if (card <= 2) {
            for (;;) {
                if (at >= keys.size()) break;
                ++irq_asked;
                uint8_t k = answer(keys[at++]);
                if (k <= 5) {
                    irq = irq_choices[k];
                    break;
                }
            }
            if (irq < 0) ++irq_asked;  // asked once more when the input ended
            for (;;) {
                if (irq < 0 || at >= keys.size()) break;
                ++port_asked;
                uint8_t k = answer(keys[at++]);
                if (k <= 5) {
                    port = port_choices[k];
                    break;
                }
            }
            if (irq >= 0 && port < 0) ++port_asked;
            if (irq < 0 || port < 0) card = no_sound;
        }
    }
    check(sound_card == card || (card > 2 && sound_card > 2));
    const std::string text = host::captured_console();
    check(count_of(text, shown(irq_question_text)) == irq_asked);
    check(count_of(text, shown(port_question_text)) == port_asked);
    if (sound_card <= 2) {
        check(sound_irq == irq && sound_port == port);
        fuzz::play_chosen_device(8);
    }
    return 0;
}
