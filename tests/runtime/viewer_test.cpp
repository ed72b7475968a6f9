// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "host/dos/dos.h"
#include "host/machine/clock.h"
#include "host/machine/viewer_input.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"
#include "runtime/viewer.h"

namespace ag {
namespace {

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_everything();
        host::set_virtual_time(3, 7, 1);
    }
    void TearDown() override {
        set_seek_engine(nullptr);
        reset_everything();
    }
};

// The phase a tick belongs to is the one the timeline's tick handler is in
// after that tick, for every tick of the show.
TEST_F(ViewerTest, PhaseOfTickFollowsTheTimeline) {
    for (uint32_t t = 1; t < show_end_tick; ++t) {
        tick_handler();
        ASSERT_EQ(phase_of_tick(t), phase_index) << "tick " << t;
    }
    EXPECT_EQ(phase_of_tick(0), 1u);
    for (uint32_t p = 1; p <= viewer_phase_count; ++p) EXPECT_EQ(phase_of_tick(viewer_phase_start(p)), p);
}

TEST_F(ViewerTest, JumpTargets) {
    struct Case {
        ViewerCommand command;
        uint32_t from;
        int64_t target;
    };
    const uint32_t p18 = viewer_phase_start(18), p17 = viewer_phase_start(17), p19 = viewer_phase_start(19);
    const uint32_t last_phase = viewer_phase_start(viewer_phase_count);
    const std::vector<Case> cases = {
        {ViewerCommand::previous_phase, p18 + 100, p18},  // well into a phase: its start
        {ViewerCommand::previous_phase, p18 + 29, p17},   // within a second of its start: the one before
        {ViewerCommand::previous_phase, p18 + 30, p18},
        {ViewerCommand::previous_phase, p18, p17},
        {ViewerCommand::previous_phase, 10, 0},  // the first phase has none before it
        {ViewerCommand::next_phase, p18, p19},
        {ViewerCommand::next_phase, p18 + 100, p19},
        {ViewerCommand::next_phase, 0, viewer_phase_start(2)},
        {ViewerCommand::next_phase, last_phase + 5, -1},  // the last phase: nowhere to go
        {ViewerCommand::back_5s, 1000, 850},
        {ViewerCommand::back_5s, 100, 0},  // clamped to the show's start
        {ViewerCommand::forward_5s, 1000, 1150},
        {ViewerCommand::forward_5s, 3800, show_end_tick - 1},  // clamped before its end
        {ViewerCommand::home, 2500, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(command_target(c.command, c.from), c.target)
            << "command " << static_cast<int>(c.command) << " from tick " << c.from;
}

TEST_F(ViewerTest, KeysActOnlyInTheShowAndPauseNamesTimeAndPhase) {
    EXPECT_FALSE(host::viewer_key(host::ViewerKey::toggle_pause)) << "no show: the key goes on to the port";
    viewer_show_started();
    tick_count = 1950;  // 01:05
    EXPECT_EQ(viewer_title(), "Afterglow - vuox");
    EXPECT_TRUE(host::viewer_key(host::ViewerKey::toggle_pause));
    EXPECT_TRUE(viewer_paused());
    EXPECT_TRUE(host::machine_paused());
    EXPECT_EQ(viewer_title(), "Afterglow - vuox - paused 01:05 phase 17");
    EXPECT_EQ(host::viewer_title_text(), viewer_title()) << "the window's title follows at once";
    // A hidden window shown again does not end the viewer's pause.
    host::set_machine_paused(true);
    host::set_machine_paused(false);
    EXPECT_TRUE(host::machine_paused());
    EXPECT_TRUE(host::viewer_key(host::ViewerKey::toggle_pause));
    EXPECT_FALSE(host::machine_paused());
    EXPECT_EQ(viewer_title(), "Afterglow - vuox");
    viewer_show_ended();
    EXPECT_FALSE(host::viewer_key(host::ViewerKey::toggle_pause));
}

TEST_F(ViewerTest, JumpsGoToTheEngineBetweenFramesAndNameTheirTarget) {
    std::vector<uint32_t> seeks;
    set_seek_engine([&](uint32_t tick) {
        seeks.push_back(tick);
        tick_count = tick;
        return true;
    });
    viewer_show_started();
    tick_count = viewer_phase_start(18) + 100;
    EXPECT_TRUE(host::viewer_key(host::ViewerKey::next_phase));
    EXPECT_TRUE(host::frame_loop_attention_requested()) << "a wait for machine time breaks off";
    EXPECT_TRUE(seeks.empty()) << "the seek waits for the frame loop";
    // A second key before the frame loop acts counts from the first's target.
    EXPECT_TRUE(host::viewer_key(host::ViewerKey::forward_5s));
    viewer_before_frame();
    ASSERT_EQ(seeks, std::vector<uint32_t>{viewer_phase_start(19) + jump_ticks});
    EXPECT_FALSE(host::frame_loop_attention_requested());
    const std::string phase = " phase " + std::to_string(phase_of_tick(seeks[0]));
    EXPECT_NE(viewer_title().find(phase), std::string::npos) << viewer_title();
    // Without an engine jumps are not taken.
    set_seek_engine(nullptr);
    EXPECT_FALSE(host::viewer_key(host::ViewerKey::home));
}

}  // namespace
}  // namespace ag
