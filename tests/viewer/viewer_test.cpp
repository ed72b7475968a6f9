// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/machine/clock.h"
#include "host/machine/display.h"
#include "host/machine/keyboard.h"
#include "host/machine/viewer_input.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"
#include "viewer/viewer.h"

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

// A display whose event pump runs the test's hook: what the viewer does while
// the platform has its turn.
class TurnDisplay : public host::DisplayBackend {
public:
    explicit TurnDisplay(std::function<void()> on_turn) : on_turn_(std::move(on_turn)) {}
    bool open(std::string&) override { return true; }
    void close() override {}
    void show(const uint8_t*, const uint8_t*) override {}
    void pump_events() override { on_turn_(); }

private:
    std::function<void()> on_turn_;
};

// A seek far past what the engine has made is prepared in slices: the
// machine stops meanwhile, the platform gets its turn between slices (where
// keys and the timeline may change the target, or Esc abandon it), and the
// machine goes on once the seek has landed.
TEST_F(ViewerTest, FarSeeksArePreparedInSlicesWithThePlatformAnswering) {
    struct Case {
        const char* name;
        int slices;                 // slices before the engine can reach the target
        uint32_t second_target;     // a seek asked for during the first turn (0: none)
        bool esc_during;            // Esc pressed during the first turn
        std::vector<uint32_t> seeks;  // what the engine is asked to do
        int turns;                    // the platform's turns
        const char* title;            // in the title during the last turn
    };
    const Case cases[] = {
        {"near: no preparation", 0, 0, false, {2000}, 0, ""},
        {"far: three slices", 3, 0, false, {2000}, 3, " 01:06 phase 18"},
        {"a new target during the preparation", 3, 3000, false, {3000}, 3, " 01:40 phase 27"},
        {"Esc during the preparation", 3, 0, true, {}, 1, " 01:06 phase 18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_everything();
        host::set_virtual_time(3, 7, 1);
        int turns = 0, slices_left = c.slices;
        bool stopped_in_every_turn = true;
        std::string title_in_turn;
        host::set_display_backend(std::make_unique<TurnDisplay>([&] {
            ++turns;
            stopped_in_every_turn = stopped_in_every_turn && host::machine_paused();
            title_in_turn = viewer_title();
            if (turns == 1 && c.second_target) viewer_seek(c.second_target);
            if (turns == 1 && c.esc_during) host::feed_scan_code(host::scan_esc);
        }));
        ASSERT_TRUE(host::set_video_mode(0x13));
        std::vector<uint32_t> seeks;
        set_seek_engine(
            [&](uint32_t tick) {
                seeks.push_back(tick);
                EXPECT_TRUE(host::machine_paused() == (c.slices > 0)) << "stopped until the seek has landed";
                tick_count = tick;
                return true;
            },
            [&](uint32_t) { return slices_left-- <= 0; });
        viewer_show_started();
        tick_count = 100;
        ASSERT_TRUE(viewer_seek(2000));
        viewer_before_frame();
        EXPECT_EQ(seeks, c.seeks);
        EXPECT_EQ(turns, c.turns);
        EXPECT_TRUE(stopped_in_every_turn);
        EXPECT_FALSE(host::machine_paused()) << "the machine goes on afterwards";
        EXPECT_NE(title_in_turn.find(c.title), std::string::npos) << title_in_turn;
        EXPECT_EQ(host::scan_code_waiting(host::scan_esc), c.esc_during) << "Esc stays for the frame to read";
        viewer_show_ended();
        set_seek_engine(nullptr);
        host::set_display_backend(nullptr);
    }
}

}  // namespace
}  // namespace ag
