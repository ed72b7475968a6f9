// SPDX-License-Identifier: MIT
// The embedded module through independent players (xmp and openmpt123): each must
// load it without complaint, show the song's counts and play past the end of the
// show. A player that is not installed skips its test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "embedded_data.h"
#include "runtime/timeline.h"

namespace ag {
namespace {

bool have(const char* program) {
    const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a shell command and returns what it printed on stdout and stderr, with
// carriage returns (progress lines) turned into line breaks.
std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* pipe = popen((cmd + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    *status = pclose(pipe);
    for (char& c : out)
        if (c == '\r') c = '\n';
    return out;
}

std::string scratch_dir() {
    const char* bin = std::getenv("AG_BINARY_DIR");
    std::string dir = (bin ? std::string(bin) : std::filesystem::temp_directory_path().string()) +
                      "/module_players_test/" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int status = std::system(("mkdir -p '" + dir + "'").c_str());
    EXPECT_EQ(status, 0) << dir;
    return dir;
}

std::string write_module(const std::string& dir) {
    const std::string path = dir + "/module.s3m";
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(embedded::module), std::streamsize(embedded::module_size));
    return path;
}

// Seconds of sound in a PCM WAV file, from its format and data chunks.
double wav_seconds(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 |
               uint32_t(uint8_t(d[at + 2])) << 16 | uint32_t(uint8_t(d[at + 3])) << 24;
    };
    if (d.size() < 12 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "WAVE") != 0) return 0;
    uint32_t bytes_per_second = 0;
    for (size_t at = 12; at + 8 <= d.size();) {
        const uint32_t size = u32(at + 4);
        if (d.compare(at, 4, "fmt ") == 0 && at + 16 <= d.size()) bytes_per_second = u32(at + 16);
        if (d.compare(at, 4, "data") == 0 && bytes_per_second) {
            // A writer that streams may leave the chunk size unset; the file size tells.
            const size_t data = std::min<size_t>(size, d.size() - at - 8);
            return double(data) / bytes_per_second;
        }
        at += 8 + size + (size & 1);
    }
    return 0;
}

std::string field(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

bool complains(const std::string& text) {
    return std::regex_search(text, std::regex("warn|error|unknown|unsupported", std::regex::icase));
}

const double show_seconds = double(show_end_tick) / 30.0;

class ModulePlayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch_dir();
        module = write_module(dir);
    }
    std::string dir, module;
};

TEST_F(ModulePlayersTest, XmpLoadsAndPlaysTheWholeShow) {
    if (!have("xmp")) GTEST_SKIP() << "xmp is not installed";
    int status = 0;
    const std::string info = run("xmp --load-only '" + module + "'", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_FALSE(complains(info)) << info;
    EXPECT_EQ(field(info, R"(Module length\s*:\s*(\d+))"), "42") << info;
    EXPECT_EQ(field(info, R"(Patterns\s*:\s*(\d+))"), "16") << info;
    EXPECT_EQ(field(info, R"(Instruments\s*:\s*(\d+))"), "8") << info;
    EXPECT_EQ(field(info, R"(Channels\s*:\s*(\d+))"), "8") << info;

    const std::string wav = dir + "/xmp.wav";
    std::remove(wav.c_str());
    const std::string log = run("xmp -q -o '" + wav + "' '" + module + "'", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_FALSE(complains(log)) << log;
    EXPECT_GE(wav_seconds(wav), show_seconds);
}

TEST_F(ModulePlayersTest, OpenmptLoadsAndPlaysTheWholeShow) {
    if (!have("openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
    int status = 0;
    const std::string info = run("openmpt123 --info '" + module + "'", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_FALSE(complains(info)) << info;
    // openmpt123 counts the orders before the end marker, and calls the
    // instruments of this format samples.
    EXPECT_EQ(field(info, R"(Orders\.*:\s*(\d+))"), "41") << info;
    EXPECT_EQ(field(info, R"(Patterns\.*:\s*(\d+))"), "16") << info;
    EXPECT_EQ(field(info, R"(Samples\.*:\s*(\d+))"), "8") << info;
    EXPECT_EQ(field(info, R"(Channels\.*:\s*(\d+))"), "8") << info;

    const std::string wav = module + ".wav";
    std::remove(wav.c_str());
    const std::string log = run("openmpt123 --quiet --render --force '" + module + "'", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_FALSE(complains(log)) << log;
    EXPECT_GE(wav_seconds(wav), show_seconds);
}

}  // namespace
}  // namespace ag
