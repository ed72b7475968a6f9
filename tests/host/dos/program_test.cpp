// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// Holds the child's exit code, or 128 plus the signal number when a signal ended it, or -1 when
// popen fails; output holds standard output and error together.
struct Result {
    int status;
    std::string output;
};

// Runs the command through the shell with standard error merged into the pipe, reads the pipe
// until it ends, then takes the wait status from pclose.
Result run(const std::string& command) {
    Result r{-1, {}};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    int st = pclose(p);
    // Maps an ending by signal the way a shell does: SIGKILL (9) gives 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

const std::string bin = AG_BINARY_DIR;

TEST(ProgramTest, WithoutADisplayTheDemoSaysSoInOneLineAndFails) {
    // Unsetting every display variable leaves the program no display to open; standard input from
    // /dev/null gives it no keys to wait for.
    Result r = run("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + bin + "/afterglow </dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("no display"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("afterglow-render"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
}

TEST(ProgramTest, HelpVersionAndBadOptions) {
    EXPECT_EQ(run(bin + "/afterglow --help").status, 0);
    Result v = run(bin + "/afterglow --version");
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.output.find("afterglow"), std::string::npos);
    // Status 2 is the refusal of a bad option, for both programs.
    EXPECT_EQ(run(bin + "/afterglow --bogus").status, 2);
    EXPECT_EQ(run(bin + "/afterglow-render --until 9999").status, 2);
}

// Bad values of the window program's options are refused before anything
// opens, each with a line that names the option.
TEST(ProgramTest, WindowProgramRefusesBadOptionValues) {
    // Each case pairs an argument list with the text the refusal line must contain.
    const struct {
        const char* args;
        const char* named;
    } cases[] = {
        {"--sound adlib", "--sound"},
        {"--sound", "--sound"},
        {"--sound sb --irq 4", "--irq"},
        {"--sound sb --port 2a0", "--port"},
        {"--irq 7", "--irq and --port go with --sound"},
        {"--window 100x100", "--window"},
        {"--window 800x", "--window"},
        {"--scale 0", "--scale"},
        {"--scale 2 --window 800x600", "--window and --scale"},
        {"--display -1", "--display"},
        {"--volume 101", "--volume"},
        {"--volume loud", "--volume"},
        {"--audio-device", "--audio-device"},
    };
    for (const auto& c : cases) {
        Result r = run(bin + "/afterglow " + c.args + " </dev/null");
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.output;
        EXPECT_NE(r.output.find(c.named), std::string::npos) << c.args << ": " << r.output;
    }
    Result help = run(bin + "/afterglow --help");
    // The help text must name every accepted option.
    for (const char* option : {"--sound", "--irq", "--port", "--console", "--fullscreen", "--window", "--scale",
                               "--display", "--uncapped", "--audio-device", "--list-audio-devices", "--volume"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
}

TEST(ProgramTest, RenderIsDeterministic) {
    std::string dir = bin + "/render-test-out";
    std::string cmd = bin + "/afterglow-render --no-progress --until 400 --png-at 50,300 --out ";
    // Both output directories are removed first, so frames left by an earlier run cannot make the
    // comparison pass; && stops at the first failing step.
    Result a = run("rm -rf " + dir + "a " + dir + "b && " + cmd + dir + "a && " + cmd + dir + "b");
    ASSERT_EQ(a.status, 0) << a.output;
    // cmp exits 0 only when the two files are byte-identical, checked for frames 50 and 300.
    Result cmp = run("cmp " + dir + "a/frame_0050.png " + dir + "b/frame_0050.png && cmp " + dir +
                     "a/frame_0300.png " + dir + "b/frame_0300.png");
    EXPECT_EQ(cmp.status, 0) << cmp.output;
}

}  // namespace
