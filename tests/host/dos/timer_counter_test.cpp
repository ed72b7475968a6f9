// SPDX-License-Identifier: MIT
// The timer's counter byte: a seeded generator in real time as in virtual
// time, so a run in real time reads exactly a render's bytes; the override
// gives one byte to every read.
#include <gtest/gtest.h>

#include <vector>

#include "host/dos/dos.h"

namespace ag::host {
namespace {

class TimerCounterTest : public ::testing::Test {
protected:
    void SetUp() override { reset_host(); }
    void TearDown() override {
        set_virtual_time(1, 1, 1);
        reset_host();
    }
};

std::vector<uint8_t> read_bytes(int n) {
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i) v.push_back(read_timer_counter_byte());
    return v;
}

TEST_F(TimerCounterTest, RealTimeReadsTheRendersBytesForTheSameSeed) {
    set_virtual_time(3, 7, 1);
    const std::vector<uint8_t> rendered = read_bytes(64);
    set_real_time();
    EXPECT_EQ(read_bytes(64), rendered) << "real time starts the generator again from the seed";
    set_virtual_time(3, 7, 5);
    const std::vector<uint8_t> other = read_bytes(64);
    EXPECT_NE(other, rendered);
    set_real_time();
    EXPECT_EQ(read_bytes(64), other) << "the last seed given holds in real time";
}

TEST_F(TimerCounterTest, OverrideGivesItsByteToEveryRead) {
    set_real_time();
    set_timer_counter_override(0x5A);
    for (uint8_t b : read_bytes(8)) EXPECT_EQ(b, 0x5A);
    set_timer_counter_override(std::nullopt);
}

}  // namespace
}  // namespace ag::host
