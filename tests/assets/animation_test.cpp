// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "assets/asset_block.h"

namespace ag {
namespace {

using Frame = std::array<uint8_t, 1900>;

// Decodes the records the way the greetings scenes apply them: record 0 whole, then
// each later record subtracted from the frame before.
std::vector<Frame> decode(int count) {
    std::vector<Frame> frames;
    Frame f{};
    for (int n = 0; n < count; ++n) {
        const uint8_t* rec = asset_block.animation_data + (n % 19) * 1900;
        for (int i = 0; i < 1900; ++i) f[i] = n == 0 ? rec[i] : uint8_t(f[i] - rec[i]);
        frames.push_back(f);
    }
    return frames;
}

int changed(const Frame& a, const Frame& b) {
    int n = 0;
    for (int i = 0; i < 1900; ++i) n += a[i] != b[i];
    return n;
}

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override { reset_asset_block(); }
};

TEST_F(AnimationTest, FramesHoldEightLevelsInTheShownRows) {
    auto frames = decode(18);
    for (int n = 0; n < 18; ++n) {
        int lit = 0, top = 0;
        for (int i = 0; i < 1900; ++i) {
            ASSERT_LE(frames[n][i], 7) << "frame " << n << " pixel " << i;
            if (i >= 32 * 50) {
                ASSERT_EQ(frames[n][i], 0) << "frame " << n << " row " << i / 50;
            }
            lit += frames[n][i] > 0;
            top = std::max(top, int(frames[n][i]));
        }
        EXPECT_GT(lit, 500) << "frame " << n;  // a face, not a few specks
        EXPECT_EQ(top, 7) << "frame " << n;
    }
}

TEST_F(AnimationTest, EveryFrameMovesAndTheLoopClosesSmoothly) {
    auto frames = decode(19);  // the 19th is what the last record leads to
    EXPECT_EQ(frames[18], frames[0]);
    int largest_step = 0;
    for (int n = 1; n < 18; ++n) {
        int c = changed(frames[n - 1], frames[n]);
        EXPECT_GT(c, 0) << "frame " << n << " repeats the one before";
        largest_step = std::max(largest_step, c);
    }
    // Wrapping from frame 17 to frame 0 is no bigger a jump than the steps within.
    int wrap = changed(frames[17], frames[0]);
    EXPECT_GT(wrap, 0);
    EXPECT_LE(wrap, largest_step);
}

}  // namespace
}  // namespace ag
