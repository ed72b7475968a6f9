// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects2d/animation.h"
#include "runtime/buffers.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"

namespace ag {
namespace {

// Each test starts from cleared global state with interp_table rebuilt, so the table checks and
// the enlargement tests read a filled table.
class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_everything();
        reset_animation();
        build_interp_table();
    }
};

TEST_F(AnimationTest, InterpTableFollowsTheClosedForm) {
    const struct {
        int b, a;
        int k[4];
    } cases[] = {
        {0, 1, {0, 0, 0, 1}},
        {1, 0, {0, 0, 0, 0}},
        {0, 56, {14, 28, 42, 56}},
        {56, 0, {42, 28, 14, 0}},
        {63, 0, {47, 31, 15, 0}},
    };
    // Worked case {63, 0}: k = 0 gives 63 + floor(-63/4) = 63 - 16 = 47, and k = 3 lands exactly
    // on the target 0.
    for (const auto& c : cases)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(interp(uint8_t(c.b), uint8_t(c.a), k), c.k[k]) << c.b << "->" << c.a;
    // Every entry: b + floor((a - b)(k + 1)/4), the fourth byte a.
    for (int b = 0; b < 64; ++b)
        for (int a = 0; a < 64; ++a)
            for (int k = 0; k < 4; ++k) {
                int num = (a - b) * (k + 1);
                // C++ division truncates toward zero, so -63/4 would give -15; negating, adding 3
                // and dividing rounds the magnitude up instead, giving (63 + 3)/4 = 16, so -16.
                int floor_div = num >= 0 ? num / 4 : -((-num + 3) / 4);
                // The table holds 64 start levels times 64 end levels times 4 steps, at b * 256 +
                // a * 4 + k.
                ASSERT_EQ(interp_table[b * 256 + a * 4 + k], b + floor_div) << b << " " << a << " " << k;
            }
}

// Source level 7 at the top-left pixel peaks at 224 = 4 * 56, and its ramps are 4 times interp(0,
// 56, k): 56, 112, 168 leading up and 168, 112, 56, 0 trailing off.
TEST_F(AnimationTest, SinglePixelEnlargement) {
    std::vector<uint8_t> source(1900, 0);
    source[0] = 7;
    // The fill runs 1000 bytes past the screen, so the final check can tell exactly where the
    // writes stop.
    std::memset(work_screen, 77, screen_size + 1000);
    draw_upscaled_image(source.data());
    auto at = [](int x, int y) { return work_screen[y * 320 + x]; };
    EXPECT_EQ(at(63, 23), 224);
    const int before[] = {56, 112, 168};       // columns 60..62 and rows 20..22
    const int after[] = {168, 112, 56, 0};     // columns 64..67 and rows 24..27
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(at(60 + k, 23), before[k]);
        EXPECT_EQ(at(63, 20 + k), before[k]);
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(at(64 + k, 23), after[k]);
        EXPECT_EQ(at(63, 24 + k), after[k]);
    }
    // Only three ramp steps come before the peak, so a fourth pixel out in either direction is
    // already 0.
    EXPECT_EQ(at(59, 23), 0);
    EXPECT_EQ(at(63, 19), 0);
    // Diagonal neighbour: the blend of the blends.
    EXPECT_EQ(at(62, 22), 4 * interp(0, 42, 2));
    // Rows 0..151 replaced, 152.. cleared, including 640 guard bytes.
    for (int p = 0; p < 64640; ++p)
        if (!(p % 320 >= 60 && p % 320 <= 67 && p / 320 >= 20 && p / 320 <= 27)) {
            ASSERT_EQ(work_screen[p], 0) << p;
        }
    // Writes stop exactly 640 bytes (two rows) past 64000.
    EXPECT_EQ(work_screen[64640], 77);
}

// The source is read as 50-byte rows, and each row maps to four screen rows starting at row 20.
TEST_F(AnimationTest, FullPictureGeometryAndHiddenRows) {
    std::vector<uint8_t> source(1900, 7);
    // Rows 32..37 are never shown: changing them changes nothing.
    draw_upscaled_image(source.data());
    std::vector<uint8_t> first(work_screen, work_screen + screen_size);
    for (int i = 32 * 50; i < 1900; ++i) source[i] = 3;
    draw_upscaled_image(source.data());
    // An identical screen shows that source rows 32 to 37 do not reach the output.
    EXPECT_EQ(std::memcmp(first.data(), work_screen, screen_size), 0);
    // Lit area: columns 60..262, rows 20..150; multiples of 4 up to 224.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t v = work_screen[y * 320 + x];
            const bool inside = x >= 60 && x <= 262 && y >= 20 && y <= 150;
            ASSERT_EQ(v % 4, 0);
            ASSERT_LE(v, 224);
            if (!inside) {
                ASSERT_EQ(v, 0) << x << "," << y;
            }
        }
    // Source row r peaks at screen row 23 + 4r, so row 31 peaks at 147, and its downward ramp ends
    // before row 151.
    EXPECT_EQ(work_screen[147 * 320 + 63], 224);  // row 31 at full value
    EXPECT_EQ(work_screen[151 * 320 + 63], 0);
    EXPECT_GT(work_screen[150 * 320 + 63], 0);
    EXPECT_EQ(work_screen[100 * 320 + 259], 224);  // column 49 at 63 + 4*49
    EXPECT_GT(work_screen[100 * 320 + 262], 0);
}

TEST_F(AnimationTest, FramesDecodeFromDeltasAndLoop) {
    // Fixture: frame n has every pixel = (n + i) mod 8; the deltas lead from
    // one frame to the next, record 18 back to frame 0.
    std::vector<uint8_t> records(19 * 1900);
    auto frame_value = [](int n, int i) { return uint8_t((n + i) % 8); };
    for (int i = 0; i < 1900; ++i) records[i] = frame_value(0, i);
    for (int n = 1; n < 19; ++n)
        for (int i = 0; i < 1900; ++i)
            records[n * 1900 + i] = uint8_t(frame_value(n - 1, i) - frame_value(n % 18, i));
    animation_data = records.data();
    // Frames are applied in order 0 to 17, each checked on every 37th pixel.
    for (int n = 0; n < 18; ++n) {
        animation_frame = static_cast<uint32_t>(n);
        apply_animation_frame();
        for (int i = 0; i < 1900; i += 37) ASSERT_EQ(text_buffer[i], frame_value(n, i)) << "frame " << n;
    }
    // Asking for frame 0 again after frame 17 must restore frame 0 exactly on all 1900 pixels.
    animation_frame = 0;
    apply_animation_frame();
    for (int i = 0; i < 1900; ++i) ASSERT_EQ(text_buffer[i], frame_value(0, i));
    // The byte after the 1900-pixel frame stays at its reset value.
    EXPECT_EQ(text_buffer[1900], 0);
    // A frame number beyond the records leaves the frame alone.
    animation_frame = 40;
    apply_animation_frame();
    for (int i = 0; i < 1900; ++i) ASSERT_EQ(text_buffer[i], frame_value(0, i));
}

// Without the test fixture's records, the data left by the reset must keep every pixel of all 18
// frames within levels 0 to 7.
TEST_F(AnimationTest, EmbeddedAnimationStaysInItsLevels) {
    for (uint32_t n = 0; n < 18; ++n) {
        animation_frame = n;
        apply_animation_frame();
        for (int i = 0; i < 1900; ++i) ASSERT_LE(text_buffer[i], 7) << "frame " << n << " pixel " << i;
    }
}

}  // namespace
}  // namespace ag
