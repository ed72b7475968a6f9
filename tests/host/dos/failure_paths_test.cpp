// SPDX-License-Identifier: MIT
// The program on a real terminal (a pseudo-terminal) on every way it can end
// early: Ctrl-C and SIGTERM in the dialogue, the precompute and the show;
// standard input closed; a terminal narrower than 80 columns; a sound card
// that does not answer. Every time the terminal must be as it was before,
// and the exit status must say how the program ended.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/cards/sb_card.h"
#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/interrupts.h"
#include "host/platform/terminal/terminal_console.h"
#include "runtime/main_sequence.h"
#include "runtime/player_calls.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string bin = AG_BINARY_DIR;

// A child process on a fresh pseudo-terminal. The test keeps the terminal's
// own side open, so its settings can be read after the child has gone.
class PtyChild {
public:
    // `child` runs in the forked process with the terminal as its standard
    // input, output and error and as its controlling terminal; its result is
    // the exit code.
    PtyChild(const std::function<int()>& child, unsigned short columns = 80) {
        struct winsize ws {};
        ws.ws_row = 25;
        ws.ws_col = columns;
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
        tcgetattr(slave_, &before_);
        std::fflush(nullptr);  // nothing buffered here is written twice
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(slave_, 2);
            close(master_);
            if (slave_ > 2) close(slave_);
            _exit(child());
        }
    }
    ~PtyChild() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

    void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }

    // Reads what the child prints until `text` has appeared.
    bool wait_for(const std::string& text, double seconds = 60) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (output_.find(text) == std::string::npos) {
            if (Clock::now() > end || !read_some(100)) {
                if (output_.find(text) != std::string::npos) return true;
                if (Clock::now() > end || exited()) return false;
            }
        }
        return true;
    }

    // Reads until the child has printed nothing for `quiet` seconds.
    void wait_quiet(double quiet, double seconds = 60) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        auto last = Clock::now();
        while (Clock::now() < end && Clock::now() - last < std::chrono::duration<double>(quiet)) {
            if (read_some(50)) last = Clock::now();
        }
    }

    // Waits for the end of the child; returns its wait status (-1 when it
    // did not end in time and was killed).
    int finish(double seconds = 120) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!exited()) {
            if (Clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                done_ = true;
                return -1;
            }
            read_some(50);
        }
        while (read_some(50)) {
        }
        return status_;
    }

    // The terminal's settings now, compared with those before the child ran.
    bool terminal_as_before() const {
        struct termios now;
        if (tcgetattr(slave_, &now) != 0) return false;
        const tcflag_t lflags = ICANON | ECHO | ISIG | IEXTEN;
        return (now.c_lflag & lflags) == (before_.c_lflag & lflags) && now.c_iflag == before_.c_iflag &&
               now.c_oflag == before_.c_oflag && now.c_cc[VMIN] == before_.c_cc[VMIN];
    }

private:
    bool exited() {
        if (done_) return true;
        int st;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = st;
            done_ = true;
        }
        return done_;
    }
    bool read_some(int timeout_ms) {
        struct pollfd p {master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return false;
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return false;
        output_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    bool done_ = false;
    int status_ = 0;
    struct termios before_ {};
    std::string output_;
};

// The real program (afterglow --console: its text screen in the terminal,
// here the pseudo-terminal) with an environment for a virtual X server and a
// silent audio driver; `setup` may change the environment further.
std::function<int()> program(std::vector<std::string> args, const std::function<void()>& setup = {}) {
    args.insert(args.begin(), "--console");
    return [args, setup]() mutable -> int {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("ULTRASND");
        // The child's own sanitizer reports go to the terminal and end it with 99.
        setenv("ASAN_OPTIONS", "detect_leaks=0:exitcode=99", 1);
        if (setup) setup();
        std::string path = bin + "/afterglow";
        std::vector<char*> argv{path.data()};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        return 127;
    };
}

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

std::string describe(int status) {
    if (status == -1) return "did not end in time";
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

const char kMenuEnd[] = "Q] No sound";
const char kFirstProgress[] = " M\xC3\xA4mmiss\xC3\xA4 on maailman valo.";

// Ends the program's show as Esc would (SIGUSR1) once its start-up has
// printed the first progress line: its handlers are installed by then, and
// the show ends after its first frame or wherever it has got to.
void end_show_once_started(PtyChild& child) {
    ASSERT_TRUE(child.wait_for(kFirstProgress)) << child.output();
    kill(child.pid(), SIGUSR1);
}

const char kDecrunching[] = " Decrunching animations";

TEST(FailurePathsTest, SignalsEndTheProgramWithTheirStatusAndTheTerminalRestored) {
    if (!have_display()) GTEST_SKIP() << "needs a display (make test runs the tests under Xvfb)";
    struct Case {
        const char* when;
        std::string keys;        // typed after the menu
        const char* wait_for;    // then this text
        bool wait_until_quiet;   // then silence: the show runs
        int signal;
        bool by_terminal;        // Ctrl-C typed, or kill()
    } cases[] = {
        {"at the menu, Ctrl-C", "", kMenuEnd, false, SIGINT, true},
        {"at the IRQ question, SIGTERM", "1", "Choose IRQ", false, SIGTERM, false},
        {"at the port question, Ctrl-\\", "3x5", "Choose I/O port", false, SIGQUIT, true},
        {"in the precompute, Ctrl-C", "q", kFirstProgress, false, SIGINT, true},
        {"in the show with the Sound Blaster, Ctrl-C", "142", kDecrunching, true, SIGINT, true},
        {"in the show, SIGTERM", "q", kDecrunching, true, SIGTERM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        PtyChild child(program({}));
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.wait_for(kMenuEnd)) << child.output();
        if (!c.keys.empty()) child.type(c.keys);
        ASSERT_TRUE(child.wait_for(c.wait_for)) << child.output();
        if (c.wait_until_quiet) child.wait_quiet(1.5);
        if (c.by_terminal)
            child.type(c.signal == SIGQUIT ? "\x1c" : "\x03");
        else
            kill(child.pid(), c.signal);
        const int status = child.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << describe(status) << "\n" << child.output();
        EXPECT_TRUE(child.terminal_as_before());
        EXPECT_EQ(child.output().find("vuox"), std::string::npos) << "no closing banner: " << child.output();
    }
}

TEST(FailurePathsTest, ClosedOrEmptyStandardInputMeansNoSoundAndTheShowRuns) {
    if (!have_display()) GTEST_SKIP() << "needs a display (make test runs the tests under Xvfb)";
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "standard input closed" : "standard input at its end");
        const auto setup = [closed] {
            close(0);
            if (!closed) open("/dev/null", O_RDONLY);
        };
        // The case is about standard input; a connection the virtual X
        // server refuses now and then on a loaded machine ends the child
        // before it gets there, and is tried again (twice at most).
        std::optional<PtyChild> runs[3];
        PtyChild* run = nullptr;
        for (std::optional<PtyChild>& r : runs) {
            run = &r.emplace(program({}, setup));
            ASSERT_TRUE(run->started());
            if (run->wait_for(kFirstProgress) || run->output().find("no display available") == std::string::npos)
                break;
            std::fprintf(stderr, "the display refused the child: %s", run->output().c_str());
        }
        PtyChild& child = *run;
        end_show_once_started(child);
        const int status = child.finish();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status) << "\n" << child.output();
        const std::string& out = child.output();
        const std::size_t menu = out.find(kMenuEnd), progress = out.find(kFirstProgress), banner = out.find("vuox");
        EXPECT_NE(menu, std::string::npos) << out;
        EXPECT_NE(progress, std::string::npos) << out;
        EXPECT_NE(banner, std::string::npos) << out;
        EXPECT_LT(menu, progress);
        EXPECT_LT(progress, banner);
        EXPECT_EQ(out.find("IRQ"), std::string::npos) << "no sound: no questions";
        EXPECT_TRUE(child.terminal_as_before());
    }
}

TEST(FailurePathsTest, NoAudioDeviceIsOneLineAndTheShowRunsSilently) {
    if (!have_display()) GTEST_SKIP() << "needs a display (make test runs the tests under Xvfb)";
    PtyChild child(program({}, [] { setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1); }));
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for(kMenuEnd)) << child.output();
    child.type("142");  // Sound Blaster, IRQ 7, port 220h: typed ahead
    end_show_once_started(child);
    const int status = child.finish();
    const std::string& out = child.output();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status) << "\n" << out;
    // The line comes right after the dialogue, before the progress lines.
    const std::size_t line = out.find(" No audio device (");
    ASSERT_NE(line, std::string::npos) << out;
    const std::size_t line_end = out.find('\n', line);
    ASSERT_NE(line_end, std::string::npos);
    EXPECT_NE(out.substr(line, line_end - line).find("): the show runs silently.\r"), std::string::npos) << out;
    EXPECT_EQ(out.find("No audio", line_end), std::string::npos) << "said once";
    EXPECT_LT(line_end, out.find(kFirstProgress));
    EXPECT_NE(out.find("vuox"), std::string::npos) << out;
    EXPECT_TRUE(child.terminal_as_before());
}

TEST(FailurePathsTest, NarrowTerminalKeepsTheExitCodeOnItsTopRow) {
    if (!have_display()) GTEST_SKIP() << "needs a display (make test runs the tests under Xvfb)";
    for (unsigned short columns : {80, 40, 8, 5}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        PtyChild child(program({}), columns);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.wait_for(kMenuEnd)) << child.output();
        child.type("q");
        end_show_once_started(child);
        const int status = child.finish();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status) << "\n" << child.output();
        // Cursor saved, moved to row 1 and a column where the eight digits
        // fit (or the first one), the digits, cursor restored.
        const std::string& out = child.output();
        const std::size_t at = out.find("\x1b" "7\x1b[1;");
        ASSERT_NE(at, std::string::npos) << out;
        std::size_t digits_end = 0;
        const int column = std::stoi(out.substr(at + 6), &digits_end);
        const std::size_t code = at + 6 + digits_end;
        ASSERT_EQ(out.substr(code, 1), "H") << out;
        const std::string hex = out.substr(code + 1, 8);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
        EXPECT_EQ(out.substr(code + 9, 2), "\x1b" "8") << out;
        const int expected = columns >= 80 ? 73 : columns > 8 ? columns - 8 + 1 : 1;
        EXPECT_EQ(column, expected);
        EXPECT_TRUE(child.terminal_as_before());
    }
}

// In the forked child: the whole program with a Sound Blaster chosen in the
// dialogue (keys typed on the terminal) that does not answer at its port.
int program_with_a_silent_card() {
    using namespace ag;
    reset_everything();
    host::use_terminal_console();
    host::set_virtual_time(1, 2, 7);
    host::set_display_backend(nullptr);
    host::set_environment(std::vector<std::string>{});
    return host::run_program([] {
        host::enable_irq(0);
        choose_sound_device();
        host::detach_sound_blaster();  // the card does not answer
        host::mask_keyboard_irq(true);
        initialise_buffers();
        player_setup();
        start_show();
        std::fputs("went on without its card\n", stdout);
        host::exit_with_code(3);
    });
}

TEST(FailurePathsTest, CardThatDoesNotAnswerEndsTheProgramQuietlyAfterTheProgressLines) {
    PtyChild child(program_with_a_silent_card);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for(kMenuEnd)) << child.output();
    child.type("1");
    ASSERT_TRUE(child.wait_for("Choose IRQ")) << child.output();
    child.type("4");
    ASSERT_TRUE(child.wait_for("Choose I/O port")) << child.output();
    child.type("2");
    const int status = child.finish();
    const std::string& out = child.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status) << "\n" << out;
    // The progress lines were printed and the program ended right after the
    // precompute's dots, with no further text.
    const std::size_t dots = out.find(kDecrunching);
    ASSERT_NE(dots, std::string::npos) << out;
    EXPECT_EQ(out.find_first_not_of(".", dots + std::strlen(kDecrunching)), std::string::npos) << out;
    EXPECT_TRUE(child.terminal_as_before());
}

}  // namespace

namespace {

TEST(FailurePathsTest, ClosedStandardFilesAreOpenedOnDevNull) {
    // Without this, the next file, pipe or display connection would take the
    // number 0 and the key reader would read from it.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(0);
        close(2);
        ag::host::open_standard_files();
        int first_free = open("/dev/null", O_RDONLY);
        struct stat in {}, err {}, null {};
        bool ok = fstat(0, &in) == 0 && fstat(2, &err) == 0 && stat("/dev/null", &null) == 0 &&
                  in.st_rdev == null.st_rdev && err.st_rdev == null.st_rdev && S_ISCHR(in.st_mode) &&
                  (fcntl(0, F_GETFL) & O_ACCMODE) == O_RDONLY && (fcntl(2, F_GETFL) & O_ACCMODE) == O_WRONLY &&
                  first_free > 2;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
