/*
 * Handles the program's console: text in code page 437 is converted to UTF-8 and either written
 * straight to standard output or, while capture is on, appended to an in-memory string. Keys come
 * from a preset string when one is set; otherwise they are read one byte at a time from standard
 * input. When standard input is a terminal, each read switches it out of canonical and echo mode
 * and switches it back afterwards. The terminal's first settings are kept in plain globals, so
 * restore_terminal can also run from a signal handler. Escape sequences for clearing the screen
 * and placing the cursor are sent only to a real terminal.
 */
#include "host/console.h"

#include <cstdio>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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

// Process-wide capture and preset-key state; reset_console clears all of it.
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

// Saved for the signal handler: plain data, written once before raw mode.
struct termios saved_termios;
// These are sig_atomic_t so a signal handler calling restore_terminal reads them whole;
// terminal_raw stops a restore when no raw mode is active.
volatile sig_atomic_t termios_saved = 0;
volatile sig_atomic_t terminal_raw = 0;

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

// While capturing, nothing reaches stdout; otherwise each piece is flushed at once so it shows
// before a blocking key read.
void emit(const std::string& text) {
    ConsoleState& s = state();
    if (s.capture) {
        s.captured += text;
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Falls back to 80 columns when stdout is not a terminal or reports a width of 0.
int terminal_columns() {
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

}  // namespace

// Bytes below 0x80 pass through as one ASCII character each; higher bytes map through the table to
// a multi-byte UTF-8 sequence.
std::string cp437_to_utf8(uint8_t byte) {
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    return cp437_high[byte - 0x80];
}

// Stops at '$' or NUL; carriage returns are dropped only for output that is neither captured nor a
// terminal, so files and pipes get plain newlines.
void print_dollar_string(const char* text) {
    std::string out;
    bool keep_cr = state().capture || stdout_is_terminal();
    for (const char* p = text; *p && *p != '$'; ++p) {
        uint8_t b = static_cast<uint8_t>(*p);
        if (b == '\r' && !keep_cr) continue;
        out += cp437_to_utf8(b);
    }
    emit(out);
}

void print_hex_dword(uint32_t value, uint32_t offset) {
    static const char digits[] = "0123456789ABCDEF";
    char hex[9];
    for (int i = 0; i < 8; ++i) hex[i] = digits[(value >> (28 - 4 * i)) & 15];
    hex[8] = 0;
    // The offset counts bytes of 2-byte cells on an 80-column screen: offset 158 gives cell 80,
    // row 1, column 0, written at terminal row 2, column 1.
    uint32_t cell = (offset + 2) / 2;
    uint32_t row = cell / 80, column = cell % 80;
    if (!state().capture && stdout_is_terminal()) {
        // Save the cursor, write at the cell (kept inside a narrow terminal), restore.
        int cols = terminal_columns();
        int col = static_cast<int>(column);
        // Example: column 76 on an 80-column terminal gives 84 > 80, so col becomes 72 and all
        // eight digits fit.
        if (col + 8 > cols) col = cols > 8 ? cols - 8 : 0;
        char seq[64];
        std::snprintf(seq, sizeof seq, "\0337\033[%u;%dH%s\0338", row + 1, col + 1, hex);
        emit(seq);
    } else {
        emit(std::string(hex) + "\n");
    }
}

void clear_text_screen() {
    if (!state().capture && stdout_is_terminal()) emit("\033[2J\033[H");
}

int read_key() {
    ConsoleState& s = state();
    if (s.has_keys) {
        // Once the preset string is used up, every read returns key_end_of_input; the terminal is
        // never touched in this mode.
        if (s.key_pos >= s.keys.size()) return key_end_of_input;
        return static_cast<uint8_t>(s.keys[s.key_pos++]);
    }
    // Flushed first so any prompt appears before the read blocks.
    std::fflush(stdout);
    bool tty = isatty(STDIN_FILENO) == 1;
    if (tty) {
        struct termios raw;
        if (tcgetattr(STDIN_FILENO, &raw) == 0) {
            // Only the first settings are saved, so a restore brings back the state from before
            // any raw mode, however many reads follow.
            if (!termios_saved) {
                saved_termios = raw;
                termios_saved = 1;
            }
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            // Set before tcsetattr, so a signal that arrives in between still restores the
            // terminal.
            terminal_raw = 1;
            // TCSANOW, not TCSAFLUSH: keys typed ahead wait for their
            // question, as they would in the keyboard buffer.
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        }
    }
    unsigned char c = 0;
    ssize_t n;
    do {
        n = read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    // Restored after every key, so the terminal is back in normal mode between reads.
    if (tty) restore_terminal();
    if (n <= 0) return key_end_of_input;
    return c;
}

// Turning capture on or off also discards whatever was captured before.
void capture_console(bool on) {
    state().capture = on;
    state().captured.clear();
}

std::string captured_console() { return state().captured; }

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
    // Async-signal-safe: only tcsetattr on saved plain data.
    if (termios_saved && terminal_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        terminal_raw = 0;
    }
}

void reset_console() {
    ConsoleState& s = state();
    s.capture = false;
    s.captured.clear();
    clear_key_input();
}

}  // namespace ag::host
