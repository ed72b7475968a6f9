// SPDX-License-Identifier: MIT
// Seeking in the show: after a seek to a tick the machine is in the state of
// a render at the reference pace there, so the frames drawn from then on and
// the samples played are the render's, whichever state the seek started from
// (the show's first one, a keyframe made on the way, the furthest state made
// ahead) and whether it goes forward or back. Running ahead between two
// frames leaves the live show exactly where it was.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "host/machine/keyboard.h"
#include "host/machine/timer.h"
#include "host/machine/viewer_input.h"
#include "runtime/timeline.h"
#include "viewer/seek.h"
#include "viewer/viewer.h"
#include "show_recording.h"

namespace ag {
namespace {

using test::Recording;
using test::recording;

constexpr uint64_t seed = 3;

struct Case {
    uint8_t card;
    const char* name;
};
// Names the case in test listings (instead of its bytes).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SeekTest : public ::testing::TestWithParam<Case> {
protected:
    // The show to tick 3000 without the engine: the reference, one per card.
    static const Recording& reference(uint8_t card) {
        static std::map<uint8_t, Recording> refs;
        if (!refs.count(card)) {
            Recording& r = refs[card];
            test::start_show_in_process(card, seed);
            r.align();
            recording() = &r;
            test::run_to_tick(3000);
            test::stop_listening();
        }
        return refs[card];
    }
    void start_with_engine() {
        test::start_show_in_process(GetParam().card, seed, [] { install_seek_engine(); });
        viewer_show_started();
    }
    // The stretch after the machine's state now, compared with the reference.
    void expect_stretch_matches(uint32_t ticks, const std::string& what) {
        Recording after;
        after.align();
        recording() = &after;
        test::run_to_tick(tick_count + ticks);
        recording() = nullptr;
        test::expect_matches(after, reference(GetParam().card), what);
    }
    void TearDown() override {
        test::stop_listening();
        set_seek_engine(nullptr);
        set_viewer_work(nullptr, nullptr);
        reset_everything();
    }
};

TEST_P(SeekTest, AfterASeekTheShowIsTheRendersFromThatTick) {
    const std::string card = GetParam().name;
    reference(GetParam().card);
    start_with_engine();
    ASSERT_TRUE(test::run_to_tick(700));

    // Forward past everything made so far, through the viewer as a key or
    // the timeline would (the frame loop acts on it before the next frame).
    // Each is prepared in slices first (running ahead past the cursor, or
    // on from the nearest keyframe), so the seek itself runs little.
    struct Step {
        uint32_t target;
        const char* what;
    };
    const std::vector<Step> steps = {
        {2000, "forward, far past everything made"},
        {500, "back, to a keyframe made on the way"},
        {phase_start_table[20], "forward, inside what was made"},
        {2600, "forward, from the furthest state"},
        {1, "to the first ticks"},
    };
    for (const Step& s : steps) {
        const std::string at = card + ": " + s.what + " (tick " + std::to_string(s.target) + ")";
        ASSERT_TRUE(viewer_seek(s.target)) << at;
        ASSERT_TRUE(run_one_frame()) << at;
        // The first frame drawn is the first at or after the target.
        EXPECT_GE(tick_count, s.target) << at;
        EXPECT_EQ(host::timer_frames_served(), first_frame_at_or_after(s.target) + 1) << at;
        // That frame and a stretch after it, frames and samples, are the reference's.
        const uint64_t f = host::timer_frames_served() - 1;
        EXPECT_NE(reference(GetParam().card).frames.count(f), 0u) << at;
        expect_stretch_matches(120, at);
        EXPECT_LE(seek_stats().last_seek_ms, 10000.0);
        // At most three ticks of show (7 frames) are left to the seek.
        EXPECT_LE(seek_stats().frames_run_last_seek, 7u) << at;
    }
    const SeekStats stats = seek_stats();
    EXPECT_GE(stats.keyframes, 2600u / keyframe_ticks) << "keyframes every " << keyframe_ticks << " ticks on the way";
    EXPECT_GT(stats.owned_bytes, 0u);
}

TEST_P(SeekTest, RunningAheadLeavesTheLiveShowAlone) {
    const std::string card = GetParam().name;
    reference(GetParam().card);
    start_with_engine();
    ASSERT_TRUE(test::run_to_tick(300));
    // Slices between frames, as the live run's idle time gives them, until
    // the snapshots ahead reach past the reference's end.
    for (int i = 0; i < 4000 && seek_stats().ahead_tick < 3000; ++i) {
        ASSERT_TRUE(seek_engine_run_ahead(0.01)) << card;
        ASSERT_TRUE(run_one_frame()) << card;
    }
    EXPECT_GE(seek_stats().ahead_tick, 3000u) << card;
    expect_stretch_matches(150, card + ": the live show after running ahead");
    // A seek into what was made ahead needs at most a keyframe's stretch of frames.
    ASSERT_TRUE(seek_engine_seek(2950)) << card;
    EXPECT_LE(seek_stats().frames_run_last_seek, first_frame_at_or_after(keyframe_ticks) + 1) << card;
    expect_stretch_matches(40, card + ": after a seek into what was made ahead");
}

INSTANTIATE_TEST_SUITE_P(Cards, SeekTest,
                         ::testing::Values(Case{no_sound, "none"}, Case{0, "sb"}, Case{1, "gus"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The keys in the keyboard port are the live run's: a restore the engine does
// (running ahead, a seek) leaves them where they are, so an Esc pressed just
// before is still read.
TEST(SeekKeysTest, TheKeyboardPortKeepsTheLiveRunsKeys) {
    test::start_show_in_process(0, seed, [] { install_seek_engine(); });
    viewer_show_started();
    ASSERT_TRUE(test::run_to_tick(200));
    host::feed_scan_code(host::scan_esc);
    ASSERT_TRUE(seek_engine_run_ahead(0.002));
    ASSERT_TRUE(seek_engine_seek(100));
    EXPECT_EQ(host::read_scan_code(), host::scan_esc);
    set_seek_engine(nullptr);
    set_viewer_work(nullptr, nullptr);
    reset_everything();
}

// Near the end: the show still ends at its last tick, and Esc still ends it.
TEST(SeekEndTest, TheShowStillEndsAtItsLastTick) {
    test::start_show_in_process(1, seed, [] { install_seek_engine(); });
    viewer_show_started();
    ASSERT_TRUE(test::run_to_tick(100));
    ASSERT_TRUE(viewer_seek(show_end_tick - 5));
    EXPECT_FALSE(test::run_to_tick(show_end_tick + 10)) << "the loop ends";
    EXPECT_EQ(tick_count, show_end_tick);
    set_seek_engine(nullptr);
    set_viewer_work(nullptr, nullptr);
    reset_everything();
}

}  // namespace
}  // namespace ag
