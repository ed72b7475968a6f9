// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/music/s3m_writer.h"

namespace {

struct PlayRun {
    int code;
    std::string output;
};

// Runs afterglow-play with the given arguments; stdout and stderr together.
PlayRun play(const std::string& arguments) {
    // The command always adds --no-progress and ends in 2>&1, so `output` holds stderr too and the
    // exact-text checks below see the error and warning lines.
    std::string command = std::string(AG_BINARY_DIR) + "/afterglow-play --no-progress " + arguments + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    PlayRun r{-1, ""};
    if (!p) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) r.output += buffer;
    int status = pclose(p);
    // pclose returns a wait status, not an exit code; a child that ends by a signal gets -1, the
    // same value as a failed popen.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string temp_path(const char* name) { return std::string(AG_BINARY_DIR) + "/" + name; }

// The ofstream is a temporary, so it is flushed and closed at the end of this statement, before
// the program is started on the file.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// One 4000-byte sample of 0xD0, above the unsigned midpoint 128, and one note 0x40 (octave 4,
// semitone 0, so C-4) with instrument 1 on channel 0 at row 0 of the only pattern. Any sounding
// output byte is therefore above 128.
std::vector<uint8_t> small_module() {
    ag::test::S3mModule m;
    m.instruments.resize(1);
    m.instruments[0].data.assign(4000, 0xD0);
    m.patterns[0].rows[0].push_back({0, 0x40, 1, -1, 0, 0});
    return ag::test::write_s3m(m);
}

TEST(PlayAppTest, RendersAModuleToAWavFileOfTheAskedLength) {
    const std::string module = temp_path("play_app_small.s3m");
    const std::string wav = temp_path("play_app_small.wav");
    write_file(module, small_module());
    // The header below reports 10000 frames a second for --rate 0, so two seconds of 8-bit mono
    // are 20000 data bytes behind the 44-byte WAV header.
    PlayRun r = play(module + " --seconds 2 --rate 0 --wav " + wav);
    ASSERT_EQ(r.code, 0) << r.output;
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 44u + 20000u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // Bytes 24 and 25 are the low 16 bits of the header's little-endian sample-rate field; byte 44
    // is the first output frame.
    EXPECT_EQ(bytes[24] | bytes[25] << 8, 10000);  // frames per second
    EXPECT_GT(bytes[44], 128);  // the note sounds from the start

    // In stereo one second still gives 10000 bytes, but the header says 5000 frames of two
    // one-byte channels, as the mix rate is shared between the sides.
    r = play(module + " --seconds 1 --rate 0 --stereo --wav " + wav);
    ASSERT_EQ(r.code, 0) << r.output;
    std::ifstream in2(wav, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in2), {});
    EXPECT_EQ(bytes.size(), 44u + 10000u);
    EXPECT_EQ(bytes[22], 2);                        // channels
    EXPECT_EQ(bytes[24] | bytes[25] << 8, 5000);    // half the rate per channel
}

TEST(PlayAppTest, ABadModuleGivesOneErrorLine) {
    std::vector<uint8_t> bad = small_module();
    // Byte 0x32 is where write_s3m puts the initial tempo; the run must fail with exit code 1 and
    // print exactly one line and nothing else.
    bad[0x32] = 2;  // tempo 2: no tick rate to play at
    const std::string module = temp_path("play_app_bad.s3m");
    write_file(module, bad);
    PlayRun r = play(module + " --seconds 1 --wav " + temp_path("play_app_bad.wav"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, "afterglow-play: " + module + ": initial tempo 2 is below 3\n");
}

TEST(PlayAppTest, WhatCanBePlayedIsPlayedWithAWarningLine) {
    std::vector<uint8_t> cut = small_module();
    // The image ends in the 4000-byte sample plus its 512-byte silent tail, so cutting 600 bytes
    // drops the tail and 88 sample bytes, leaving 3912 of them.
    cut.resize(cut.size() - 600);  // the sample's last 88 bytes and its tail are gone
    const std::string module = temp_path("play_app_cut.s3m");
    const std::string wav = temp_path("play_app_cut.wav");
    write_file(module, cut);
    PlayRun r = play(module + " --seconds 1 --rate 0 --wav " + wav);
    EXPECT_EQ(r.code, 0) << r.output;
    const std::string warning = "afterglow-play: " + module +
                                ": warning: samples cut short by the end of the file play what is there, then "
                                "silence (instrument 1)\n";
    // Only the start of the output is compared; further lines may follow the warning.
    EXPECT_EQ(r.output.substr(0, warning.size()), warning);
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 44u + 10000u);
    // C-4 at 10000 Hz steps 0.8363 bytes: output 4600 reads byte 3847 of the
    // 3912 that are there, output 4700 byte 3930, which the file lost.
    EXPECT_GT(bytes[44 + 100], 128) << "the note sounds";
    EXPECT_GT(bytes[44 + 4600], 128) << "up to where the file ends";
    EXPECT_EQ(bytes[44 + 4700], 128) << "silence after the part that is there";
}

// The player knows a subset of S3M; what a module uses beyond it is named,
// one line per kind, and --help lists both.
TEST(PlayAppTest, CommandsThePlayerIgnoresAreNamedOncePerKind) {
    ag::test::S3mModule m;
    m.instruments.resize(1);
    m.instruments[0].data.assign(4000, 0xD0);
    // Command numbers count letters from A as 1, so 22 is V and 19 is S; V turns up twice on
    // channel 0 and S8F once on channel 1.
    m.patterns[0].rows[0].push_back({0, 0x40, 1, -1, 22, 0x08});  // V08
    m.patterns[0].rows[4].push_back({0, -1, 0, -1, 22, 0x30});    // V30
    m.patterns[0].rows[5].push_back({1, -1, 0, -1, 19, 0x8F});    // S8F
    const std::string module = temp_path("play_app_ignored.s3m");
    write_file(module, ag::test::write_s3m(m));
    PlayRun r = play(module + " --seconds 1 --rate 0 --wav " + temp_path("play_app_ignored.wav"));
    EXPECT_EQ(r.code, 0) << r.output;
    const std::string prefix = "afterglow-play: " + module + ": warning: ";
    // Everything before the first line that starts with "afterglow-play: <module> ->" must be
    // these two warnings: the S8x line first, then one V line that counts both uses and names the
    // first.
    EXPECT_EQ(r.output.substr(0, r.output.find("afterglow-play: " + module + " ->")),
              prefix + "command S8x (panning) is not played: ignored (pattern 0, row 5)\n" + prefix +
                  "command V (global volume) is not played: ignored (2 times, the first in pattern 0, row 0)\n");

    // --help must exit with 0 and its text must name the supported commands as well as the ignored
    // ones.
    r = play("--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.output.find("the show's own player"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("SBx pattern loop"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("V (global volume)"), std::string::npos) << r.output;
}

}  // namespace
