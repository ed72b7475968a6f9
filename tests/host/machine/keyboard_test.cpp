// SPDX-License-Identifier: MIT
// The keyboard port: a code waits until it has been read, later ones queue
// behind it, a full queue drops the newest but never a request to end (Esc).
// The threaded tests also run under ThreadSanitizer (make test-tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
         {2, 3, 4, 5, 6, 7, 8, 9, 10},
         {2, 3, 4, 5, 6, 7, 8, 8}},
        {"Esc into a full queue takes the newest waiting code's place",
         {0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x01, 0x1E},
         {0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x01, 0x01}},
        {"a second Esc into a full queue ending in Esc changes nothing",
         {2, 3, 4, 5, 6, 7, 0x01, 0x01, 0x81},
         {2, 3, 4, 5, 6, 7, 0x01, 0x01}},
        {"Esc's release is an ordinary code", {2, 3, 4, 5, 6, 7, 8, 0x81}, {2, 3, 4, 5, 6, 7, 8, 8}},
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

// Two feeders (an event thread, a signal) against a reader that reads all
// the while: every code is read once, in each feeder's order. At most six
// codes are unread at any time, so none is dropped. The codes are all
// different, so a read that repeats the code before it is the port showing
// its last code again.
TEST(KeyboardTest, ReadsWhileTwoThreadsFeedLoseAndReorderNothing) {
    for (int round = 0; round < 300; ++round) {
        reset_keyboard();
        std::atomic<int> started{0};
        auto feeder = [&started](uint8_t first) {
            started.fetch_add(1);
            while (started.load() < 3) std::this_thread::yield();
            for (uint8_t i = 0; i < 3; ++i) feed_scan_code(static_cast<uint8_t>(first + i));
        };
        std::thread a(feeder, uint8_t{0x10});
        std::thread b(feeder, uint8_t{0x20});
        started.fetch_add(1);
        std::string order;
        uint8_t last = 0;
        for (long reads = 0; order.size() < 6; ++reads) {
            ASSERT_LT(reads, 10000000) << "round " << round << ": only '" << order << "' arrived";
            const uint8_t code = read_scan_code();
            if (code == last) {
                std::this_thread::yield();  // two cores may be shared by three threads
                continue;
            }
            ASSERT_TRUE((code >= 0x10 && code <= 0x12) || (code >= 0x20 && code <= 0x22))
                << "round " << round << ": a code nobody fed: " << int(code);
            order += static_cast<char>(code);
            last = code;
        }
        a.join();
        b.join();
        EXPECT_EQ(read_scan_code(), last) << "nothing more waits";
        std::string from_a, from_b;
        for (char ch : order) (ch < 0x20 ? from_a : from_b) += ch;
        ASSERT_EQ(from_a, "\x10\x11\x12") << "round " << round;
        ASSERT_EQ(from_b, "\x20\x21\x22") << "round " << round;
    }
}

// A key held down (its repeats come far faster than a slow frame loop reads
// the port) and then a request to end from another thread: the reader sees
// Esc within seven reads of the feed's return, though the queue is full.
TEST(KeyboardTest, ARequestToEndIsReadThoughAHeldKeyFillsTheQueue) {
    for (int round = 0; round < 20; ++round) {
        reset_keyboard();
        std::atomic<bool> stop{false}, esc_fed{false};
        std::atomic<long> repeats{0};
        std::thread held([&] {
            while (!stop.load()) {
                feed_scan_code(0x1E);
                repeats.fetch_add(1);
            }
        });
        std::thread end_request([&] {
            while (repeats.load() < 1000) std::this_thread::yield();
            feed_scan_code(scan_esc);
            esc_fed.store(true);
        });
        int reads_after = 0;
        bool seen = false;
        while (!seen && reads_after <= 50) {
            const bool fed = esc_fed.load();
            seen = read_scan_code() == scan_esc;
            if (fed) ++reads_after;
            // A slow frame loop: the held key refills the queue between reads.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        stop.store(true);
        held.join();
        end_request.join();
        ASSERT_TRUE(seen) << "round " << round << ": the request to end was lost";
        EXPECT_LE(reads_after, scan_queue_size + 1) << "round " << round;
    }
}

}  // namespace
}  // namespace ag::host
