// SPDX-License-Identifier: MIT
#include "host/machine/console.h"

#include <atomic>

#include "host/machine/text_device.h"
#include "host/machine/state_registry.h"

namespace ag::host {

namespace {

// Code page 437, bytes 0x80..0xFF.
const char* const cp437_high[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};

// capture routes the output of print_dollar_string and print_hex_dword into captured and makes
// clear_text_screen do nothing. has_keys makes read_key take bytes from keys, starting at key_pos,
// instead of from the text device.
struct ConsoleState {
    bool capture = false;
    std::string captured;
    bool has_keys = false;
    std::string keys;
    std::size_t key_pos = 0;
};

ConsoleState& state() {
    static ConsoleState s;
    return s;
}

// Read by the signal handlers' restore, so one atomic word.
std::atomic<TextDevice*> device{nullptr};

}  // namespace

void set_text_device(TextDevice* d) { device.store(d); }
TextDevice* text_device() { return device.load(); }

// Bytes below 0x80 pass through as one character. Higher bytes index the table at byte - 0x80, so
// 0x80 takes entry 0 and 0xFF takes entry 127.
std::string cp437_to_utf8(uint8_t byte) {
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    return cp437_high[byte - 0x80];
}

void print_dollar_string(const char* text) {
    std::string bytes;
    // Stops at the first '$' or at the string's terminating zero, whichever comes first; a text
    // with no '$' is written whole.
    for (const char* p = text; *p && *p != '$'; ++p) bytes += *p;
    ConsoleState& s = state();
    if (s.capture) {
        // Only the captured text is converted to UTF-8; the device below is handed the raw code
        // page bytes.
        for (unsigned char c : bytes) s.captured += cp437_to_utf8(c);
        return;
    }
    if (TextDevice* d = text_device()) d->write(bytes);
}

void print_hex_dword(uint32_t value, uint32_t offset) {
    static const char digits[] = "0123456789ABCDEF";
    char hex[9];
    // Digit i takes the nibble at bit 28 - 4i, most significant first: 0x1234ABCD gives
    // "1234ABCD".
    for (int i = 0; i < 8; ++i) hex[i] = digits[(value >> (28 - 4 * i)) & 15];
    hex[8] = 0;
    if (state().capture) {
        // Captured, the digits end with a newline and the offset is ignored.
        state().captured += std::string(hex) + "\n";
        return;
    }
    // Two bytes per cell of the 80-column text screen.
    uint32_t cell = (offset + 2) / 2;
    // offset 160 gives cell (160 + 2) / 2 = 81, which is row 1, column 1.
    if (TextDevice* d = text_device()) d->write_at(cell / 80, cell % 80, hex);
}

void clear_text_screen() {
    if (state().capture) return;
    if (TextDevice* d = text_device()) d->clear();
}

int read_key() {
    ConsoleState& s = state();
    if (s.has_keys) {
        // Once the script is used up, every further call gives key_end_of_input; the device is not
        // consulted while a script is set.
        if (s.key_pos >= s.keys.size()) return key_end_of_input;
        // The cast makes bytes 0x80 and above come out as 128..255 rather than negative, so they
        // never equal key_end_of_input (-1).
        return static_cast<uint8_t>(s.keys[s.key_pos++]);
    }
    TextDevice* d = text_device();
    return d ? d->read_key() : key_end_of_input;
}

void capture_console(bool on) {
    // Clears the captured text whether turning capture on or off, so a test must read
    // captured_console before switching it off.
    state().capture = on;
    state().captured.clear();
}

std::string captured_console() { return state().captured; }

// Replaces any earlier script and starts again at its first byte; an empty string makes the first
// read give the end of input.
void set_key_input(const std::string& keys) {
    ConsoleState& s = state();
    s.has_keys = true;
    s.keys = keys;
    s.key_pos = 0;
}

void clear_key_input() {
    ConsoleState& s = state();
    s.has_keys = false;
    s.keys.clear();
    s.key_pos = 0;
}

void restore_terminal() {
    if (TextDevice* d = text_device()) d->restore();
}

// The text device set by set_text_device is left in place.
void reset_console() {
    ConsoleState& s = state();
    s.capture = false;
    s.captured.clear();
    clear_key_input();
}

namespace {

// Captured text and scripted keys are a test's; nothing here changes while
// the show runs.
const StateRegistration console_state{StateEntry{.order = 195, .name = "console", .reset = reset_console}};

}  // namespace

}  // namespace ag::host
