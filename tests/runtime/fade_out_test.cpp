// SPDX-License-Identifier: MIT
// The sound leaves cleanly: at the end of the show the output fades to zero
// over a few milliseconds instead of stepping, on every card; a render cut
// short with --until is not faded, so it stays the whole show's first part,
// sample for sample.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string bin = AG_BINARY_DIR;

std::vector<int16_t> wav_samples(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        s.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return s;
}

TEST(FadeOutTest, TheWholeShowEndsFadedAndACutRenderIsItsFirstPartUnchanged) {
    for (const char* card : {"sb", "gus"}) {
        SCOPED_TRACE(card);
        const std::string dir = bin + "/fade_out_test";
        const std::string whole = dir + "/" + card + "_whole.wav", cut = dir + "/" + card + "_cut.wav";
        const std::string render = bin + "/afterglow-render --no-progress --sound " + card + " --wav ";
        ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
        ASSERT_EQ(std::system((render + whole).c_str()), 0);
        ASSERT_EQ(std::system((render + cut + " --until 1200").c_str()), 0);
        const std::vector<int16_t> a = wav_samples(whole), b = wav_samples(cut);
        // 3900 ticks of the timer at 44100 frames a second, then 8 ms of fade.
        const std::size_t show_frames = 3900ull * 44100 * 39772 / 1193182, fade = 353;
        ASSERT_EQ(a.size(), 2 * (show_frames + fade));
        ASSERT_EQ(b.size(), 2 * (1200ull * 44100 * 39772 / 1193182)) << "a cut render gets no fade";
        EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin())) << "the cut render is the whole one's first part";
        // The show's last sample was loud (it stepped to silence); now the
        // level goes down step by step to exactly zero.
        int loud = 0;
        for (std::size_t i = 2 * show_frames - 64; i < 2 * show_frames; ++i) loud = std::max(loud, std::abs(int{a[i]}));
        EXPECT_GT(loud, 1000) << "the music still plays at the end of the show";
        EXPECT_EQ(a[a.size() - 2], 0);
        EXPECT_EQ(a[a.size() - 1], 0);
        int last_quarter = 0;
        for (std::size_t i = a.size() - 2 * (fade / 4); i < a.size(); ++i)
            last_quarter = std::max(last_quarter, std::abs(int{a[i]}));
        EXPECT_LE(last_quarter, loud / 3) << "the last quarter of the fade is quiet";
    }
}

}  // namespace
