// SPDX-License-Identifier: MIT
// The keyboard port: a code waits until it has been read, later ones queue
// behind it, a full queue drops the newest.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/machine/keyboard.h"

namespace ag::host {
namespace {

TEST(KeyboardTest, CodesWaitInThePortUntilRead) {
    // Each case feeds its codes, then reads the port as often as it lists
    // expected bytes.
    struct Case {
        const char* name;
        std::vector<uint8_t> fed, reads;
    };
    const Case cases[] = {
        {"nothing yet", {}, {0, 0}},
        {"one code stays in the port", {0x1E}, {0x1E, 0x1E, 0x1E}},
        {"a tap: press first, then release", {0x01, 0x81}, {0x01, 0x81, 0x81}},
        {"two taps in order", {0x1E, 0x9E, 0x01, 0x81}, {0x1E, 0x9E, 0x01, 0x81, 0x81}},
        {"the queue keeps six behind the port, the rest is lost",
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {1, 2, 3, 4, 5, 6, 7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_keyboard();
        for (uint8_t code : c.fed) feed_scan_code(code);
        std::vector<uint8_t> got;
        for (std::size_t i = 0; i < c.reads.size(); ++i) got.push_back(read_scan_code());
        EXPECT_EQ(got, c.reads);
    }
}

TEST(KeyboardTest, CodeFedAfterTheReadTakesThePortAtOnce) {
    reset_keyboard();
    feed_scan_code(0x1E);
    EXPECT_EQ(read_scan_code(), 0x1E);
    feed_scan_code(0x01);
    EXPECT_EQ(read_scan_code(), 0x01) << "the port was read, so the new code does not wait";
    feed_scan_code(0x81);
    feed_scan_code(0x01);
    EXPECT_EQ(read_scan_code(), 0x81);
    EXPECT_EQ(read_scan_code(), 0x01);
}

// Several feeders at once (an event thread, a signal) against one reader:
// every code the queue had room for is read once, in each feeder's order.
TEST(KeyboardTest, ConcurrentFeedersLoseNothingThatFits) {
    for (int round = 0; round < 200; ++round) {
        reset_keyboard();
        std::thread a([] {
            feed_scan_code(0x10);
            feed_scan_code(0x11);
            feed_scan_code(0x12);
        });
        std::thread b([] {
            feed_scan_code(0x20);
            feed_scan_code(0x21);
            feed_scan_code(0x22);
        });
        a.join();
        b.join();
        std::string order;
        for (int i = 0; i < 6; ++i) order += static_cast<char>(read_scan_code());
        ASSERT_EQ(read_scan_code(), static_cast<uint8_t>(order.back())) << "nothing more waits";
        std::string from_a, from_b;
        for (char ch : order) (ch & 0x10 && !(ch & 0x20) ? from_a : from_b) += ch;
        ASSERT_EQ(from_a, "\x10\x11\x12") << "round " << round;
        ASSERT_EQ(from_b, "\x20\x21\x22") << "round " << round;
    }
}

}  // namespace
}  // namespace ag::host
