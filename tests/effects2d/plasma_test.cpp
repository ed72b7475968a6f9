// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects2d/plasma.h"
#include "host/dos/dos.h"
#include "runtime/buffers.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"

namespace ag {
namespace {

// TearDown drops the timer override, so no later test inherits the fixed timer byte.
class PlasmaTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_everything();
        reset_plasma();
    }
    void TearDown() override { host::set_timer_counter_override(std::nullopt); }
    // Checks a run of consecutive texels starting at index from.
    static void expect_texels(int from, const std::vector<int>& values) {
        for (std::size_t k = 0; k < values.size(); ++k)
            EXPECT_EQ(plasma_buffer[from + k], values[k]) << "texel " << from + k;
    }
};

TEST_F(PlasmaTest, GeneratorsFromZeroVariables) {
    using Build = void (*)();
    const struct {
        const char* name;
        Build build;
        std::vector<int> row0, row1;
        int top;
    } cases[] = {
        {"plasma 1", build_plasma_1,
         {0, 0, 0, 0, 0, 5, 0, 23, 0, 0, 4, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 1, 7, 0, 23}, 31},
        {"plasma 2", build_plasma_2,
         {1, 5, 11, 32, 39, 34, 39, 49, 49, 48, 46, 43, 40, 36, 32, 27}, {0, 5, 11, 32, 39, 34, 38, 45}, 63},
        {"plasma 3", build_plasma_3, {2, 29, 52, 58, 61, 50, 37, 13, 9, 56, 48, 42, 0, 16, 20, 6}, {}, 63},
        {"plasma 4", build_plasma_4, {0, 24, 46, 57, 57, 49, 28, 0, 0, 0, 12, 0, 14, 0, 9, 1}, {}, 63},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_plasma();
        // 0xEE is above every generator's cap, so any texel the build skips would fail the maximum
        // check.
        std::memset(plasma_buffer, 0xEE, plasma_buffer_size);
        c.build();
        expect_texels(0, c.row0);
        expect_texels(256, c.row1);
        // Each build lowers plasma_phase by 2 (0 to 254, 10 to 8) and leaves both counters as they
        // were.
        EXPECT_EQ(plasma_phase, 254);
        EXPECT_EQ(plasma_count_1, 0);
        EXPECT_EQ(plasma_count_2, 0);
        int top = 0;
        for (std::size_t p = 0; p < plasma_buffer_size; ++p) top = std::max<int>(top, plasma_buffer[p]);
        // Plasma 1 peaks at 31 at most; the other generators peak at 63 at most.
        EXPECT_LE(top, c.top);
        EXPECT_GT(top, 0);
    }
}

TEST_F(PlasmaTest, GeneratorReadsTheVariablesAndKeepsTheCounters) {
    plasma_phase = 10;
    plasma_count_1 = 20;
    plasma_count_2 = 30;
    build_plasma_2();
    expect_texels(0, {0, 0, 26, 0, 0, 0, 0, 0});
    EXPECT_EQ(plasma_phase, 8);
    EXPECT_EQ(plasma_count_1, 20);
    EXPECT_EQ(plasma_count_2, 30);
}

TEST_F(PlasmaTest, PhaseWrapsBelowZeroAndEachCallMovesTheTexture) {
    plasma_phase = 1;
    plasma_count_1 = 251;  // plasma 1 carries c1 into c2
    plasma_count_2 = 255;
    build_plasma_1();
    // 1 - 2 wraps to 255.
    EXPECT_EQ(plasma_phase, 255);
    EXPECT_EQ(plasma_count_1, 251);
    EXPECT_EQ(plasma_count_2, 255);
    std::vector<uint8_t> first(plasma_buffer, plasma_buffer + plasma_buffer_size);
    build_plasma_1();
    // The second call runs with phase 255, so the texture differs from the first.
    EXPECT_NE(std::memcmp(first.data(), plasma_buffer, plasma_buffer_size), 0);
}

TEST_F(PlasmaTest, GrainWithTimerByteZero) {
    // With the timer byte fixed at 0, the grain is repeatable; shift 3 caps each value at 255 >> 3
    // = 31.
    host::set_timer_counter_override(0);
    grain_shift = 3;
    draw_grain();
    const int row0[] = {8, 4, 26, 25, 11, 4, 24, 7, 4, 31, 22, 11};
    const int row1[] = {9, 16, 30, 16, 31, 22};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(work_screen[k], row0[k]) << k;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(work_screen[320 + k], row1[k]) << k;
    // Drawing grain advances both counters but leaves plasma_phase alone.
    EXPECT_EQ(plasma_count_1, 117);
    EXPECT_EQ(plasma_count_2, 158);
    EXPECT_EQ(plasma_phase, 0);
}

TEST_F(PlasmaTest, GrainShiftScalesButCountersAlwaysAdvance) {
    host::set_timer_counter_override(0);
    grain_shift = 3;
    draw_grain();
    std::vector<uint8_t> shift3(work_screen, work_screen + screen_size);
    // The counters from the shift-3 run serve as the reference for the other shifts.
    const uint8_t c1 = plasma_count_1, c2 = plasma_count_2;

    // Shift 8: picture unchanged, counters as with any shift.
    reset_plasma();
    std::memset(work_screen, 100, screen_size);
    grain_shift = 8;
    draw_grain();
    // A shift of 8 reduces the noise to 0, so the screen keeps its fill.
    for (int p = 0; p < screen_size; ++p) ASSERT_EQ(work_screen[p], 100);
    EXPECT_EQ(plasma_count_1, c1);
    EXPECT_EQ(plasma_count_2, c2);

    // Shift 1: values up to 127, the same noise sequence twice as strong
    // (give or take the low bit), saturating over a bright screen.
    reset_plasma();
    clear_screen();
    grain_shift = 1;
    draw_grain();
    int top = 0;
    for (int p = 0; p < screen_size; ++p) {
        top = std::max<int>(top, work_screen[p]);
        // Dropping the low two bits of each shift-1 value gives the shift-3 value, because both
        // runs use the same noise.
        ASSERT_EQ(work_screen[p] >> 2, shift3[p]) << p;
    }
    // 255 >> 1 = 127.
    EXPECT_EQ(top, 127);
    reset_plasma();
    std::memset(work_screen, 200, screen_size);
    grain_shift = 1;
    draw_grain();
    EXPECT_EQ(work_screen[2], 255);  // 200 + (26 << 2 | low bits) saturates
}

}  // namespace
}  // namespace ag
