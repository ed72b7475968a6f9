// SPDX-License-Identifier: MIT
// The display's wait for the next frame's moment in real time at the
// reference pace: while the machine is paused the time goes to the paused
// work, a slice at a time with events in between, until it has nothing left;
// while it runs, never. Which queued frame is shown for the moment heard.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/machine/clock.h"
#include "host/machine/cpu.h"
#include "host/machine/display.h"
#include "host/machine/timer.h"
#include "host/machine/viewer_input.h"
#include "host/machine_reset.h"

namespace ag::host {
namespace {

struct Counts {
    int pumps = 0, waits = 0, work = 0, work_left = 0;
    bool paused_while_working = true;
};

// A back end that counts; after a few moments of waiting it asks the frame
// loop for attention, as a key would, so a paused wait ends.
class CountingDisplay : public DisplayBackend {
public:
    explicit CountingDisplay(Counts& c) : c_(c) {}
    bool open(std::string&) override { return true; }
    void close() override {}
    void show(const uint8_t*, const uint8_t*) override {}
    void pump_events() override { ++c_.pumps; }
    void wait_a_moment() override {
        if (++c_.waits >= 3) request_frame_loop_attention();
    }

private:
    Counts& c_;
};

TEST(DisplayTest, ThePausedWaitGoesToThePausedWork) {
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        reset_machine();
        reset_machine_clock();
        set_time_mode(TimeMode::real);
        set_reference_pacing(true);
        Counts c;
        c.work_left = 5;
        set_display_backend(std::make_unique<CountingDisplay>(c));
        ASSERT_TRUE(set_video_mode(0x13));
        set_timer_divisor(39772);
        set_paused_work([&c] {
            ++c.work;
            c.paused_while_working = c.paused_while_working && machine_paused();
            return c.work_left-- > 0;
        });
        set_machine_held(paused);
        service_timer();  // frame 0; the wait is for frame 1's moment
        refresh_display();
        if (paused) {
            // Five slices of work; then each moment of waiting (until the
            // attention) follows a call that found nothing left to do.
            EXPECT_EQ(c.work, 5 + c.waits);
            EXPECT_EQ(c.waits, 3);
            EXPECT_TRUE(c.paused_while_working);
            EXPECT_GE(c.pumps, 1) << "events are taken while the work goes on";
        } else {
            EXPECT_EQ(c.work, 0) << "running, the wait is the frame's own";
        }
        set_machine_held(false);
        clear_frame_loop_attention();
        set_paused_work(nullptr);
        set_display_backend(nullptr);
    }
    reset_machine();
    reset_machine_clock();
}

// Frames 0, 1 and 2 share tick 0 (7 frames every 3 ticks), frame 3 is tick
// 1's first. The machine stands still at a moment heard (no audio device:
// the wall clock, held) while frames 0 to 3 are drawn; the last frame shown
// is the newest whose moment is at most half a tick ahead. By ticks, frames
// 0 to 2 are all due at once; each at its own moment, a later frame of a
// tick comes its distance (3/7 of a tick per frame) after the tick's first.
TEST(DisplayTest, TheFrameShownForTheMomentHeard) {
    struct Case {
        bool each_frame;
        double heard;  // in ticks
        uint64_t shown;
    };
    // Thresholds each frame: -0.5, -0.07, +0.36 (frames 0 to 2), +0.5 (3).
    for (const Case& k : std::vector<Case>{{false, 0.15, 2}, {true, 0.15, 1}, {true, 0.40, 2}, {false, 0.55, 3},
                                           {true, 0.55, 3}, {true, -0.2, 0}}) {
        SCOPED_TRACE(::testing::Message() << (k.each_frame ? "each frame" : "by ticks") << ", heard " << k.heard);
        reset_machine();
        reset_machine_clock();
        set_time_mode(TimeMode::real);
        set_reference_pacing(true);
        Counts c;
        set_display_backend(std::make_unique<CountingDisplay>(c));
        ASSERT_TRUE(set_video_mode(0x13));
        set_timer_divisor(39772);
        const double tick = tick_seconds(1);
        set_present_each_frame(k.each_frame);
        std::vector<uint64_t> shown;
        set_present_listener([&shown](uint64_t, uint64_t frame, double, double) { shown.push_back(frame); });
        set_machine_held(true);
        set_machine_seconds(k.heard * tick);
        for (int f = 0; f < 4; ++f) {
            service_timer();
            refresh_display();
            clear_frame_loop_attention();
        }
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), k.shown) << ::testing::PrintToString(shown);
        set_machine_held(false);
        set_present_listener(nullptr);
        set_present_each_frame(false);
        set_display_backend(nullptr);
    }
    reset_machine();
    reset_machine_clock();
}

}  // namespace
}  // namespace ag::host
