// SPDX-License-Identifier: MIT
// Snapshots of the whole machine, for every sound choice, in virtual time at
// the reference pace: a run that takes a snapshot and goes on, and a run
// restored from it (in memory and from bytes) after a reset, draw the same
// frames and play the same samples as a run that never took one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/timer.h"
#include "runtime/buffers.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"
#include "runtime/timeline.h"
#include "viewer/snapshot.h"
#include "show_recording.h"

namespace ag {
namespace {

constexpr uint64_t seed = 11;

using test::expect_matches;
using test::Recording;
using test::recording;
using test::run_to_tick;
using test::stop_listening;

void start_show_in_process(uint8_t card) { test::start_show_in_process(card, seed); }
void align(Recording& r) { r.align(); }

struct Case {
    uint8_t card;
    const char* name;
};
// Names the case in test listings (instead of its bytes).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SnapshotTest : public ::testing::TestWithParam<Case> {
protected:
    // One reference run per card, shared by the cases: the whole show, never
    // a snapshot taken.
    static std::map<uint8_t, Recording>& references() {
        static std::map<uint8_t, Recording> r;
        return r;
    }
    const Recording& reference() {
        auto& refs = references();
        const uint8_t card = GetParam().card;
        if (!refs.count(card)) {
            Recording& r = refs[card];
            start_show_in_process(card);
            align(r);
            recording() = &r;
            run_to_tick(show_end_tick);
            stop_listening();
        }
        return refs[card];
    }
    void TearDown() override {
        stop_listening();
        reset_everything();
    }
};

TEST_P(SnapshotTest, ContinuingAndRestoringMatchTheRunThatNeverTookOne) {
    const Recording& ref = reference();
    // The first ticks of a sample of phases, and ticks inside phases; the
    // last restored run goes on to the end of the show.
    std::vector<uint32_t> ticks = {1, phase_start_table[8], 777, phase_start_table[19], phase_start_table[30], 2901};
    std::sort(ticks.begin(), ticks.end());
    const std::string card = GetParam().name;

    // One run takes every snapshot and goes on to the end: taking them
    // changes nothing it draws or plays.
    std::vector<Snapshot> taken;
    std::vector<std::vector<uint8_t>> bytes;
    start_show_in_process(GetParam().card);
    Recording going_on;
    align(going_on);
    recording() = &going_on;
    for (uint32_t t : ticks) {
        ASSERT_TRUE(run_to_tick(t)) << card << " tick " << t;
        taken.push_back(snapshot());
        EXPECT_EQ(snapshot_info(taken.back()).tick, tick_count);
        bytes.push_back(snapshot_to_bytes(taken.back()));
    }
    run_to_tick(show_end_tick);
    stop_listening();
    expect_matches(going_on, ref, card + " (went on)");
    EXPECT_EQ(going_on.frames.size(), ref.frames.size());
    EXPECT_EQ(going_on.samples.size(), ref.samples.size());

    // A fresh start-up each time, then the snapshot from memory or from
    // bytes, and a stretch compared with the reference.
    for (std::size_t k = 0; k < taken.size(); ++k) {
        const uint32_t t = ticks[k];
        const uint32_t until = k + 1 == taken.size() ? show_end_tick : t + 200;
        for (bool from_bytes : {false, true}) {
            const std::string at = card + " tick " + std::to_string(t) + (from_bytes ? " (from bytes)" : " (restored)");
            start_show_in_process(GetParam().card);
            if (from_bytes) {
                std::string why;
                std::optional<Snapshot> read = snapshot_from_bytes(bytes[k], why);
                ASSERT_TRUE(read) << at << ": " << why;
                restore(*read);
            } else {
                restore(taken[k]);
            }
            ASSERT_EQ(tick_count, t) << at;
            Recording restored;
            align(restored);
            recording() = &restored;
            run_to_tick(until);
            stop_listening();
            expect_matches(restored, ref, at);
        }
    }
}

TEST_P(SnapshotTest, RestoreBringsMemoryBackAndRunsNoRoutine) {
    start_show_in_process(GetParam().card);
    ASSERT_TRUE(run_to_tick(400));
    const Snapshot s = snapshot();
    const uint8_t screen_byte = work_screen[12345];
    const uint8_t plasma_byte = plasma_buffer[777];
    const uint32_t tick = tick_count;
    const Routine routine = frame_routine;
    ASSERT_TRUE(run_to_tick(450));
    work_screen[12345] = static_cast<uint8_t>(screen_byte + 1);
    plasma_buffer[777] = static_cast<uint8_t>(plasma_byte ^ 0x5A);
    const uint64_t served = host::timer_frames_served();
    test::frames_presented() = 0;
    restore(s);
    EXPECT_EQ(test::frames_presented(), 0) << "a frame was presented";
    EXPECT_EQ(work_screen[12345], screen_byte);
    EXPECT_EQ(plasma_buffer[777], plasma_byte);
    EXPECT_EQ(tick_count, tick);
    EXPECT_EQ(frame_routine, routine);
    EXPECT_LT(host::timer_frames_served(), served);
    EXPECT_EQ(host::timer_frames_served(), snapshot_info(s).frame);
    EXPECT_GT(snapshot_info(s).owned_bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cards, SnapshotTest,
                         ::testing::Values(Case{no_sound, "none"}, Case{0, "sb"}, Case{2, "sbpro"}, Case{1, "gus"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes that do not fit this run are refused with one line and change
// nothing.
TEST(SnapshotBytesTest, MismatchesAndDamageAreRefusedLeavingTheStateAlone) {
    start_show_in_process(0);
    ASSERT_TRUE(run_to_tick(300));
    const std::vector<uint8_t> good = snapshot_to_bytes(snapshot());
    ASSERT_TRUE(run_to_tick(330));
    stop_listening();

    struct Refusal {
        const char* name;
        std::vector<uint8_t> bytes;
        uint8_t card;
        unsigned ticks, frames;
        uint64_t seed;
        const char* says;
    };
    std::vector<uint8_t> flipped = good;
    flipped[flipped.size() / 2] ^= 0x10;
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() - 100));
    std::vector<uint8_t> older = good;
    const uint32_t old_version = snapshot_format_version() - 1;
    std::memcpy(older.data() + 8, &old_version, 4);
    std::vector<Refusal> cases = {
        {"other card", good, 1, 3, 7, seed, "taken with the Sound Blaster, this run plays the Gravis Ultrasound"},
        {"other pace", good, 0, 1, 2, seed, "pace"},
        {"other seed", good, 0, 3, 7, seed + 1, "taken with seed 11, this run has seed 12"},
        {"another version", older, 0, 3, 7, seed, "made by another version of the program"},
        {"damaged", flipped, 0, 3, 7, seed, "damaged"},
        {"truncated", cut, 0, 3, 7, seed, "damaged"},
        {"empty", {}, 0, 3, 7, seed, "too short"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        start_show_in_process(c.card);
        host::set_virtual_time(c.ticks, c.frames, c.seed);
        ASSERT_TRUE(run_to_tick(20));
        stop_listening();
        const uint32_t tick = tick_count;
        std::vector<uint8_t> screen(work_screen, work_screen + 64000);
        std::string why;
        EXPECT_FALSE(snapshot_from_bytes(c.bytes, why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        EXPECT_EQ(tick_count, tick);
        EXPECT_EQ(std::memcmp(screen.data(), work_screen, screen.size()), 0);
    }
    reset_everything();
}

// Counters that decide how much work the next tick or frame does: the
// timer's (ticks delivered, frames served: a frame count far ahead of the
// ticks would make the next frame run billions of ticks) and the audio
// output's (the part of a frame carried from one tick to the next: a forged
// one would make the next tick play billions of frames). Bytes with such
// counters are refused; the true ones, resealed the same way, are taken.
TEST(SnapshotBytesTest, CountersThatWouldNeverFinishAreRefused) {
    start_show_in_process(1);
    ASSERT_TRUE(run_to_tick(300));
    stop_listening();
    const std::vector<uint8_t> good = snapshot_to_bytes(snapshot());
    const uint64_t delivered = host::timer_ticks_delivered(), frames = host::timer_frames_served();
    const uint64_t rendered = host::audio_frames_rendered();

    // Where a run of known 8-byte values lies in the small state (once only).
    auto find = [&good](std::vector<uint64_t> known) -> std::size_t {
        const auto* needle = reinterpret_cast<const uint8_t*>(known.data());
        const std::size_t n = known.size() * 8;
        const auto begin = good.begin() + static_cast<long>(snapshot_state_offset + 8), end = good.end() - 8;
        const auto at = std::search(begin, end, needle, needle + n);
        if (at == end || std::search(at + 1, end, needle, needle + n) != end) return 0;
        return static_cast<std::size_t>(at - good.begin());
    };
    const std::size_t timer_at = find({delivered, frames});
    const std::size_t audio_at = find({rendered});
    ASSERT_NE(timer_at, 0u) << "the timer's counters are not in the state once";
    ASSERT_NE(audio_at, 0u) << "the audio output's frame count is not in the state once";
    uint64_t remainder = 0;
    std::memcpy(&remainder, good.data() + audio_at + 8, 8);
    ASSERT_LT(remainder, 1193182u) << "the field after the frame count is the remainder";

    struct Forgery {
        const char* name;
        std::size_t at;
        uint64_t value;
        bool taken;
        const char* says;
    };
    const Forgery cases[] = {
        {"the true timer counters", timer_at + 8, frames, true, ""},
        {"frames far ahead of the ticks", timer_at + 8, uint64_t{1} << 39, false, "timer"},
        {"frames beyond any run", timer_at + 8, ~uint64_t{0}, false, "timer"},
        {"a tick more than the frames are due", timer_at, delivered + 1, false, "timer"},
        {"a tick short of what the frames are due", timer_at, delivered - 1, false, "timer"},
        {"the true remainder", audio_at + 8, remainder, true, ""},
        {"a remainder of a whole frame", audio_at + 8, 1193182, false, "audio tick remainder"},
        {"a remainder of billions of frames", audio_at + 8, ~uint64_t{0} / 2, false, "audio tick remainder"},
    };
    for (const Forgery& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.at, &c.value, 8);
        const uint64_t sum = snapshot_checksum(std::span<const uint8_t>(bytes).first(bytes.size() - 8));
        std::memcpy(bytes.data() + bytes.size() - 8, &sum, 8);
        std::string why;
        EXPECT_EQ(snapshot_from_bytes(bytes, why).has_value(), c.taken) << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
    reset_everything();
}

}  // namespace
}  // namespace ag
