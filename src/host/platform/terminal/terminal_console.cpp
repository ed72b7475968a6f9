// SPDX-License-Identifier: MIT
// The text screen on a desktop: the terminal the program was started in.
// Bytes are shown as UTF-8; the hex code is placed by ANSI cursor
// positioning; keys are read from standard input in raw mode, which is undone
// after every key and on every way out.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "host/machine/console.h"
#include "host/machine/text_device.h"
#include "host/platform/terminal/terminal_console.h"

namespace ag::host {

namespace {

// Saved for the signal handler: plain data, written once before raw mode.
struct termios saved_termios;
volatile sig_atomic_t termios_saved = 0;
volatile sig_atomic_t terminal_raw = 0;

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

void emit(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

int terminal_columns() {
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

void restore_saved_mode() {
    // Async-signal-safe: only tcsetattr on saved plain data.
    if (termios_saved && terminal_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        terminal_raw = 0;
    }
}

class TerminalConsole final : public TextDevice {
public:
    void write(const std::string& cp437) override;
    void write_at(uint32_t row, uint32_t column, const char* text) override;
    void clear() override;
    int read_key() override;
    void restore() override { restore_saved_mode(); }
};

void TerminalConsole::write(const std::string& cp437) {
    // Into a file or a pipe, lines end with a plain line feed.
    bool keep_cr = stdout_is_terminal();
    std::string out;
    for (unsigned char b : cp437) {
        if (b == '\r' && !keep_cr) continue;
        out += cp437_to_utf8(b);
    }
    emit(out);
}

void TerminalConsole::write_at(uint32_t row, uint32_t column, const char* text) {
    if (!stdout_is_terminal()) {
        emit(std::string(text) + "\n");
        return;
    }
    // Save the cursor, write at the cell (kept inside a narrow terminal), restore.
    int cols = terminal_columns();
    int col = static_cast<int>(column);
    if (col + 8 > cols) col = cols > 8 ? cols - 8 : 0;
    char seq[64];
    std::snprintf(seq, sizeof seq, "\0337\033[%u;%dH%s\0338", row + 1, col + 1, text);
    emit(seq);
}

void TerminalConsole::clear() {
    if (stdout_is_terminal()) emit("\033[2J\033[H");
}

int TerminalConsole::read_key() {
    std::fflush(stdout);
    bool tty = isatty(STDIN_FILENO) == 1;
    if (tty) {
        struct termios raw;
        if (tcgetattr(STDIN_FILENO, &raw) == 0) {
            if (!termios_saved) {
                saved_termios = raw;
                termios_saved = 1;
            }
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            terminal_raw = 1;
            // TCSANOW, not TCSAFLUSH: keys typed ahead wait for their
            // question, as they would in the keyboard buffer.
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        }
    }
    unsigned char c = 0;
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    if (tty) restore_saved_mode();
    if (n <= 0) return key_end_of_input;
    return c;
}

TerminalConsole terminal;

}  // namespace

void use_terminal_console() { set_text_device(&terminal); }

}  // namespace ag::host
