// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/platform/terminal/terminal_console.h"
#include "runtime/main_sequence.h"
#include "runtime/sound_dialogue.h"

namespace ag {
namespace {

// The greeting, menu and two question texts below are compared byte for byte against captured
// console output. Any change to wording, spacing or the "\r\n" line ends breaks these tests.
const std::string greeting = "\r\n Tahtoisin olla väkivaltainen nakkipaketti.\r\n";
const std::string menu =
    "What soundcard do you have?\r\n1] Sound Blaster\r\n2] Gravis Ultrasound\r\n"
    "3] Sound Blaster Pro\r\nQ] No sound\r\n";
// The menu digits 1 to 6 map to the IRQ numbers listed here. The cases below expect key 3 to give
// IRQ 5 and key 6 to give IRQ 15.
const std::string irq_question = "Choose IRQ: 1=2, 2=3, 3=5, 4=7, 5=11, 6=15\r\n";
const std::string port_question = "Choose I/O port: 1=210h, 2=220h etc..\r\n";

// Each search restarts one character past the last hit, so overlapping matches count separately.
// For example, "aa" in "aaa" counts 2.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Every test starts and ends with reset_everything, so globals such as sound_card, sound_irq and
// sound_port do not carry over. The environment set here has no ULTRASND entry, so the dialogue
// goes to the menu.
class SoundDialogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_everything();
        host::set_environment(std::vector<std::string>{"PATH=/usr/bin", "HOME=/root"});
        host::capture_console(true);
    }
    void TearDown() override { reset_everything(); }

    // All keys are queued before the dialogue runs. The returned text is everything printed since
    // console capture was turned on.
    std::string run(const std::string& keys) {
        host::set_key_input(keys);
        sound_dialogue();
        return host::captured_console();
    }
};

// Each key string is the card digit, then the IRQ digit, then the port digit. For example, "345"
// gives card 3-1=2, IRQ key 4 = 7, and port 0x200 + 5*0x10 = 0x250.
TEST_F(SoundDialogueTest, MenuKeysChooseTheDeviceIrqAndPort) {
    struct Case {
        std::string keys;
        uint8_t card, irq;
        uint16_t port;
    } cases[] = {
        {"111", 0, 2, 0x210},  // Sound Blaster, first choices
        {"226", 1, 3, 0x260},  // a Gravis Ultrasound from the menu is asked too
        {"345", 2, 7, 0x250},  // Sound Blaster Pro
        {"152", 0, 11, 0x220},
        {"364", 2, 15, 0x240},
        {"333", 2, 5, 0x230},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole loop, so each case resets and turns capture back on
        // itself. Without this, the previous case's choice and output would remain.
        reset_everything();
        host::capture_console(true);
        std::string out = run(c.keys);
        EXPECT_EQ(sound_card, c.card) << c.keys;
        EXPECT_EQ(sound_irq, c.irq) << c.keys;
        EXPECT_EQ(sound_port, c.port) << c.keys;
        // Each question is printed exactly once, because every key in these cases is accepted at
        // the first asking.
        EXPECT_EQ(out, greeting + menu + irq_question + port_question) << c.keys;
    }
}

// The expected card is the key minus '1', wrapped to uint8_t. 'Q' (81) gives 32, 'q' gives 64, '4'
// gives 3, '0' gives 255, '\r' (13) gives 220 and Escape (27) gives 234. Every one of these is
// above the three real cards.
TEST_F(SoundDialogueTest, OtherMenuKeysMeanNoSoundWithoutQuestions) {
    struct Case {
        char key;
        uint8_t card;
    } cases[] = {{'Q', 32}, {'q', 64}, {'4', 3}, {'0', 255}, {'\r', 220}, {27, 234}};
    for (const Case& c : cases) {
        reset_everything();
        host::capture_console(true);
        // The trailing "11" would answer the IRQ and port questions if they were asked. IRQ 7 and
        // port 0x220 staying at their defaults, together with the output, show they never are.
        std::string out = run(std::string(1, c.key) + "11");
        EXPECT_EQ(sound_card, c.card) << int(c.key);
        EXPECT_GT(sound_card, 2);
        EXPECT_EQ(sound_irq, 7);
        EXPECT_EQ(sound_port, 0x220);
        EXPECT_EQ(out, greeting + menu);
    }
}

// Key by key: card 1; then six rejected keys and 4 (IRQ 7) at the IRQ question; then five rejected
// keys and 6 (port 0x260) at the port question. So the IRQ question is shown 6+1 times and the
// port question 5+1 times.
TEST_F(SoundDialogueTest, WrongKeysRepeatTheQuestion) {
    // 7, 8, 9, 0, letters and others at both questions, then a right key.
    std::string out = run("1" "789aQ!" "4" "0zZ7 " "6");
    EXPECT_EQ(sound_card, 0);
    EXPECT_EQ(sound_irq, 7);
    EXPECT_EQ(sound_port, 0x260) << "key 6 is accepted although the text names only 1 and 2";
    EXPECT_EQ(count_of(out, irq_question), 7);
    EXPECT_EQ(count_of(out, port_question), 6);
    // The first port question starts right where the last IRQ question ends. Nothing, not even the
    // accepted key, is printed between them.
    EXPECT_EQ(out.find(port_question), out.rfind(irq_question) + irq_question.size());
}

// The two counts are how often each question was shown before the keys ran out. "378" asks the IRQ
// question three times: once, then again after 7 and after 8. "3499" accepts IRQ 4 and then asks
// the port question three times.
TEST_F(SoundDialogueTest, EndOfInputAtAnyQuestionMeansNoSound) {
    struct Case {
        std::string keys;
        int irq_questions, port_questions;
    } cases[] = {{"", 0, 0}, {"1", 1, 0}, {"378", 3, 0}, {"25", 1, 1}, {"3499", 1, 3}};
    for (const Case& c : cases) {
        reset_everything();
        host::capture_console(true);
        std::string out = run(c.keys);
        EXPECT_EQ(sound_card, no_sound) << "'" << c.keys << "'";
        EXPECT_EQ(count_of(out, irq_question), c.irq_questions) << c.keys;
        EXPECT_EQ(count_of(out, port_question), c.port_questions) << c.keys;
    }
}

// A variable whose first 8 characters are "ULTRASND" selects card 1 and skips the menu. The first
// number of its value becomes the hex port and the fourth the IRQ. For example, "240,1,1,11,7"
// gives 0x240 and 11. When the value has fewer numbers, the defaults 7 and 0x220 remain.
TEST_F(SoundDialogueTest, UltrasndVariableChoosesTheUltrasoundWithoutTheMenu) {
    struct Case {
        std::vector<std::string> env;
        bool found;
        uint8_t irq;
        uint16_t port;
    } cases[] = {
        {{"PATH=/bin", "ULTRASND=240,1,1,11,7"}, true, 11, 0x240},
        {{"ULTRASNDX=260,5,5,5", "ULTRASND=220,1,1,7"}, true, 5, 0x260},  // only 8 characters compared
        {{"ultrasnd=240,1,1,11", "TERM=xterm"}, false, 7, 0x220},           // case-sensitive
        {{"ULTRASN=240,1,1,11"}, false, 7, 0x220},
        {{"ULTRASND=250,1", "NEXT=99,98,97"}, true, 7, 0x250},  // too few numbers: stop at the value's end
        {{"ULTRASND=", "X=230,1,1,9"}, true, 7, 0x220},
        {{"ULTRASND=2a0,1,1,11"}, true, 1, 0x002},  // a letter ends a number
    };
    for (const Case& c : cases) {
        reset_everything();
        host::set_environment(c.env);
        host::capture_console(true);
        // 'Q' answers the menu in the cases where no variable matches, which gives card 'Q'-'1'.
        host::set_key_input("Q");
        sound_dialogue();
        std::string out = host::captured_console();
        EXPECT_EQ(sound_irq, c.irq) << c.env[0];
        EXPECT_EQ(sound_port, c.port) << c.env[0];
        if (c.found) {
            EXPECT_EQ(sound_card, 1) << c.env[0];
            // When the variable is found, the menu is never printed.
            EXPECT_EQ(out, greeting) << "the greeting is all that is printed";
        } else {
            EXPECT_EQ(sound_card, 'Q' - '1') << c.env[0];
            EXPECT_EQ(out, greeting + menu);
        }
    }
}

// Only the digits 0 to 9 count, even in base 16, so "2a0" stops at 'a' with next on the 'a'.
// Leading spaces are skipped and one following comma is consumed. "abc," finds nothing but still
// moves next past the comma.
TEST(ParseNumberTest, ReadsDecimalDigitsInTheGivenBase) {
    struct Case {
        const char* text;
        unsigned base;
        bool found;
        uint32_t value;
        int next;  // offset of the position after it
    } cases[] = {
        {"220", 16, true, 0x220, 3},  {"=240,1", 16, true, 0x240, 5}, {"11,7", 10, true, 11, 3},
        {"  7", 10, true, 7, 3},      {"2a0", 16, true, 2, 2},        {"1,", 16, true, 1, 2},
        {"", 10, false, 0, 0},        {"abc,", 10, false, 0, 4},      {"099", 10, true, 99, 3},
    };
    for (const Case& c : cases) {
        ParsedNumber n = parse_number(c.text, c.base);
        EXPECT_EQ(n.found, c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(n.value, c.value) << c.text;
        }
        // next is checked even when nothing is found, because it is where the caller continues
        // reading.
        EXPECT_EQ(n.next - c.text, c.next) << c.text;
    }
}

// ---- The dialogue reading real file descriptors ---------------------------

struct ChildResult {
    // exited is true only for a child that wait_child saw exit with status 0 in time.
    bool exited = false;
    std::string result;  // "card irq port" as the child saw them
    std::string screen;  // what the terminal showed
};

// Runs the dialogue in a child process and writes its result to `fd`.
[[noreturn]] void dialogue_child(int fd) {
    // The child works on the real stdin and stdout through the terminal console. It reports as
    // "card irq port" with the port in hex and no prefix, e.g. "2 5 240".
    reset_everything();
    host::use_terminal_console();
    host::set_environment(std::vector<std::string>{"PATH=/usr/bin"});
    sound_dialogue();
    char line[64];
    int n = std::snprintf(line, sizeof line, "%u %u %x", sound_card, sound_irq, sound_port);
    ssize_t w = write(fd, line, static_cast<std::size_t>(n));
    (void)w;
    // _exit keeps the forked child from running the test process's exit handlers or flushing stdio
    // buffers copied from the parent.
    _exit(0);
}

// Reads until end of file or an error. On a pipe this returns only once every write end is closed.
std::string read_all(int fd) {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// Polls for up to 500 × 10 ms, about five seconds. A child still running after that is killed and
// then reaped so no zombie is left, and the call reports failure.
bool wait_child(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

// The dialogue on a pseudo-terminal, answered one key per question the way a
// user types: each key is sent once the question is on the screen and the
// program waits for a key without echo. With close_at >= 0, the terminal
// is hung up instead of sending the key at that question.
ChildResult run_in_terminal(const std::string& keys, int close_at = -1) {
    ChildResult r;
    int result_pipe[2];
    if (pipe(result_pipe) != 0) return r;
    int master = -1;
    // forkpty gives the child the slave side of a new pseudo-terminal as its stdin and stdout. The
    // parent keeps the master for reading the screen and typing keys.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return r;
    if (pid == 0) {
        // Each side closes the pipe end it does not use, so read_all on the read end sees end of
        // file once the child exits.
        close(result_pipe[0]);
        // A hang-up is to reach the program as the end of the input.
        signal(SIGHUP, SIG_IGN);
        dialogue_child(result_pipe[1]);
    }
    close(result_pipe[1]);
    // With the master non-blocking, pump drains whatever output is ready and returns instead of
    // waiting for more.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Counts the questions shown so far: the menu's last line and each IRQ and port question count
    // once each. Before key i is sent, at least i+1 must be on the screen.
    auto prompts = [&] {
        return count_of(r.screen, "Q] No sound") + count_of(r.screen, "Choose IRQ") +
               count_of(r.screen, "Choose I/O port");
    };
    auto pump = [&] {
        char buf[256];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) r.screen.append(buf, static_cast<std::size_t>(n));
    };
    bool hung_up = false;
    // With close_at, one more pass is run than close_at, so the loop reaches the hang-up. For
    // example, close_at 2 sends keys 0 and 1 and hangs up at the third question.
    int steps = close_at >= 0 ? close_at + 1 : static_cast<int>(keys.size());
    for (int i = 0; i < steps && std::chrono::steady_clock::now() < deadline; ++i) {
        // Wait for question i + 1 and for the terminal to be in key-by-key mode.
        for (;;) {
            pump();
            struct termios t;
            // Waiting until ICANON is off makes sure the program has switched the terminal to
            // key-by-key input. A key sent while the terminal is still in line mode would wait for
            // a newline and could be echoed.
            bool raw = tcgetattr(master, &t) == 0 && !(t.c_lflag & ICANON);
            // On timeout, the loop goes on and sends the key anyway. The checks on the result then
            // fail instead of the test hanging.
            if (prompts() > i && raw) break;
            if (std::chrono::steady_clock::now() > deadline) break;
            usleep(2000);
        }
        if (i == close_at) {
            close(master);
            hung_up = true;
            break;
        }
        if (i < static_cast<int>(keys.size())) {
            ssize_t w = write(master, &keys[static_cast<std::size_t>(i)], 1);
            (void)w;
        }
    }
    // The master stays open while waiting, so the child can finish printing. The last pump then
    // collects what is left.
    r.exited = wait_child(pid);
    // After a hang-up, the master is already closed, so it is neither read nor closed again.
    if (!hung_up) {
        pump();
        close(master);
    }
    r.result = read_all(result_pipe[0]);
    close(result_pipe[0]);
    return r;
}

TEST(SoundDialogueTerminalTest, KeysTypedInATerminalChooseTheCard) {
    // Five keys answer five prompts: card 3 (card 2); 8 rejected, then 3 (IRQ 5); x rejected, then
    // 4 (port 0x240).
    ChildResult r = run_in_terminal("3" "8" "3" "x" "4");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.result, "2 5 240");
    EXPECT_NE(r.screen.find("Tahtoisin olla väkivaltainen nakkipaketti."), std::string::npos);
    // The questions follow each other directly: no key was echoed.
    std::string shown;
    // Every '\r' is dropped: both the program's own and any the terminal's output processing adds
    // before '\n'.
    for (char ch : r.screen)
        if (ch != '\r') shown += ch;
    std::string irq = "Choose IRQ: 1=2, 2=3, 3=5, 4=7, 5=11, 6=15\n";
    std::string port = "Choose I/O port: 1=210h, 2=220h etc..\n";
    // Each rejected key simply shows its question again, with no echoed character in between.
    EXPECT_NE(shown.find("Q] No sound\n" + irq + irq + port + port), std::string::npos) << shown;
}

TEST(SoundDialogueTerminalTest, QuitKeyInATerminalMeansNoSound) {
    ChildResult r = run_in_terminal("Q");
    ASSERT_TRUE(r.exited);
    // 'Q' gives card 32, as in the captured-console test, and the IRQ and port keep their
    // defaults.
    EXPECT_EQ(r.result, "32 7 220");
    EXPECT_EQ(count_of(r.screen, "Choose IRQ"), 0);
}

TEST(SoundDialogueTerminalTest, HangingUpTheTerminalAtAQuestionMeansNoSound) {
    // Hang-ups at the menu, at the IRQ question after '1', and at the port question after "12".
    // Card 3 is also what the pipe cases print when the input ends.
    for (int at : {0, 1, 2}) {
        ChildResult r = run_in_terminal("12", at);
        ASSERT_TRUE(r.exited) << at;
        EXPECT_EQ(r.result.substr(0, 2), "3 ") << at;
    }
}

// Piped input: the keys come from a pipe, the end of the pipe ends the input.
ChildResult run_with_piped_input(const std::string& keys) {
    ChildResult r;
    int in[2], out[2], result_pipe[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(result_pipe) != 0) return r;
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        // The child's stdin and stdout become pipes, so the terminal console reads from and writes
        // to something that is not a terminal.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // The child must close in[1]. Otherwise its own copy of the write end would keep its stdin
        // from ever reaching end of file.
        close(in[1]);
        close(out[0]);
        close(result_pipe[0]);
        dialogue_child(result_pipe[1]);
    }
    close(in[0]);
    // The parent closes the ends it does not use, so that its reads on out[0] and result_pipe[0]
    // end once the child exits.
    close(out[1]);
    close(result_pipe[1]);
    // All keys are written at once and the write end is closed, so the end of the pipe comes right
    // after the last key.
    ssize_t w = write(in[1], keys.data(), keys.size());
    (void)w;
    close(in[1]);
    // The output is read to end of file before waiting, so the child cannot block on a full output
    // pipe while the parent waits.
    r.screen = read_all(out[0]);
    close(out[0]);
    r.exited = wait_child(pid);
    r.result = read_all(result_pipe[0]);
    close(result_pipe[0]);
    return r;
}

// "2a64" gives card 1, rejects 'a', then IRQ 15 and port 0x240. "15" sets IRQ 11 before the input
// ends, so the card becomes 3 while the IRQ stays 11.
TEST(SoundDialoguePipeTest, PipedKeysAndTheEndOfThePipe) {
    struct Case {
        std::string keys, result;
    } cases[] = {
        {"125", "0 3 250"},
        {"2a64", "1 15 240"},
        {"q", "64 7 220"},
        {"", "3 7 220"},
        {"1", "3 7 220"},
        {"15", "3 11 220"},
    };
    for (const Case& c : cases) {
        ChildResult r = run_with_piped_input(c.keys);
        ASSERT_TRUE(r.exited) << c.keys;
        EXPECT_EQ(r.result, c.result) << c.keys;
        // Unlike the terminal, a pipe receives lines ending in a bare '\n'.
        EXPECT_EQ(r.screen.find("\r"), std::string::npos) << "no carriage returns into a pipe";
    }
}

}  // namespace
}  // namespace ag
