// SPDX-License-Identifier: MIT
// The display's wait for the next frame's moment in real time at the
// reference pace: while the machine is paused the time goes to the paused
// work, a slice at a time with events in between, until it has nothing left;
// while it runs, never.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

}  // namespace
}  // namespace ag::host
