// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/console.h"
#include "host/machine/interrupts.h"
#include "host/machine/timer.h"
#include "music/player.h"
#include "runtime/main_sequence.h"
#include "runtime/player_calls.h"
#include "runtime/sound_dialogue.h"
#include "runtime/timeline.h"
#include "script/scenes.h"

namespace ag {
namespace {

class TimelineTest : public ::testing::Test {
protected:
    // Resetting makes tick_count and phase_index start from zero for each test.
    void SetUp() override { reset_everything(); }
};

// The phase index after each tick, run through the real tick handler.
std::vector<uint32_t> phase_after_each_tick(uint32_t ticks) {
    // Index t holds the phase after tick t. Index 0 is a placeholder for the time before the first
    // tick.
    std::vector<uint32_t> phases{0};
    for (uint32_t t = 1; t <= ticks; ++t) {
        tick_handler();
        // Each call to tick_handler must advance tick_count by exactly one.
        EXPECT_EQ(tick_count, t);
        phases.push_back(phase_index);
    }
    return phases;
}

TEST_F(TimelineTest, PhasesStartAtTheirTicks) {
    EXPECT_EQ(frame_routine, &frame_flares) << "frames before the first tick belong to phase 1";
    auto phase = phase_after_each_tick(4000);
    struct Case { uint32_t tick, phase; };
    const Case cases[] = {
        {1, 1},      {112, 1},    {113, 2},    {228, 2},   {229, 3},   {460, 3},   {461, 4},
        {2554, 22},  {2555, 23},  {2574, 23},  {2575, 24}, {1739, 14}, {1740, 15}, {1798, 15},
        {1799, 16},  {1856, 16},  {3736, 33},  {3737, 34}, {3754, 34}, {3755, 35}, {3826, 38},
        {3827, 39},  {3846, 39},  {3900, 39},  {4000, 39},
    };
    for (const Case& c : cases) EXPECT_EQ(phase[c.tick], c.phase) << "tick " << c.tick;
    // Phase lengths of the short phases.
    auto length = [&](uint32_t p) {
        uint32_t n = 0;
        for (uint32_t t = 1; t <= 3900; ++t) n += phase[t] == p;
        return n;
    };
    EXPECT_EQ(length(15), 59u);
    EXPECT_EQ(length(16), 58u);
    EXPECT_EQ(length(23), 20u);
    // Phases 34 to 38 last 18 ticks each. For example, phase 34 runs from tick 3737 to 3754.
    for (uint32_t p = 34; p <= 38; ++p) EXPECT_EQ(length(p), 18u) << p;
    // Phase 39 runs from tick 3827 to the end of the show at 3900, which is 74 ticks.
    EXPECT_EQ(length(39), 74u);
}

// Every tick calls the tick routine of its phase, which installs the frame
// routine of that phase.
TEST_F(TimelineTest, EveryTickInstallsItsPhasesFrameRoutine) {
    struct Case { uint32_t phase; Routine frame; };
    const Case cases[] = {
        {1, frame_flares},          {2, frame_logo},         {3, frame_grain},      {4, frame_grain},
        {5, frame_word},            {6, frame_cloud},        {7, frame_cloud},      {8, frame_rotozoom_text},
        {9, frame_rotozoom_text},   {10, frame_rotozoom_star}, {11, frame_star},    {12, frame_rotozoom_star},
        {13, frame_star},           {14, frame_tunnel_text}, {15, frame_tunnel_text}, {16, frame_tunnel_text},
        {17, frame_core_text},      {18, frame_core_text},   {19, frame_plain_cube}, {20, frame_plain_cube},
        {21, frame_tunnel_ball},    {22, frame_ball},        {23, frame_greetings}, {26, frame_greetings},
        {27, frame_greetings_star}, {28, frame_greetings_star}, {29, frame_picture}, {32, frame_picture},
        {33, frame_final_cloud},    {39, frame_final_cloud},
    };
    for (uint32_t t = 1; t <= 3900; ++t) {
        // Clearing the routine before each tick catches a tick that installs nothing; otherwise
        // the previous tick's routine would still be there. Phases not listed are only checked for
        // a non-null routine.
        frame_routine = nullptr;
        tick_handler();
        ASSERT_NE(frame_routine, nullptr) << "tick " << t << " installed no frame routine";
        for (const Case& c : cases) {
            if (c.phase == phase_index) {
                ASSERT_EQ(frame_routine, c.frame) << "tick " << t;
            }
        }
    }
}

// Counts how many turns the hook gives the player.
int player_polls = 0;
void count_poll() { ++player_polls; }

TEST_F(TimelineTest, PlayerGetsATurnOnlyWhenSoundWasChosen) {
    // With a player hook every tick gives the player one turn, after the
    // phase's routine.
    tick_handler();
    // The tick before the hook is installed is not counted, so the only turns counted are those of
    // the two ticks after.
    tick_player_hook = count_poll;
    player_polls = 0;
    tick_handler();
    tick_handler();
    EXPECT_EQ(player_polls, 2);

    // The start-up installs the hook only for a sound card: with no sound the
    // player is never set up and the ticks give it no turn.
    struct Case { uint8_t card; bool polls; };
    const Case cases[] = {{no_sound, false}, {0, true}, {1, true}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("sound card " + std::to_string(c.card));
        reset_everything();
        host::set_virtual_time(1, 2, 1);
        host::capture_console(true);
        // The card is preset through run_options instead of being answered with keys.
        run_options.preset_sound_card = c.card;
        choose_sound_device();
        player_setup();
        player_go();
        EXPECT_EQ(tick_player_hook != nullptr, c.polls);
        // These snapshots are taken before 12 ticks are run. Both the rendered audio and the song
        // position must move only when a card was chosen.
        const uint64_t rendered = host::audio_frames_rendered();
        const int32_t position = music::player_get_position();
        for (int t = 0; t < 12; ++t) tick_handler();  // 0.4 s: a few rows of music
        EXPECT_EQ(host::audio_frames_rendered() > rendered, c.polls) << "the card plays only with a player";
        EXPECT_EQ(music::player_get_position() != position, c.polls) << "the song moves only with a player";
        // Each case's player is finished before the next case resets.
        player_finish();
    }
    reset_everything();
}

TEST_F(TimelineTest, ClockDeliversTicksOnlyWhileRunning) {
    host::set_virtual_time(1, 2, 1);  // two frames per tick
    clock_start();
    EXPECT_EQ(host::timer_divisor(), tick_divisor);
    for (int frame = 0; frame < 10; ++frame) host::service_timer();
    // Of the 10 frames serviced, the first two come before tick 1, and ticks fall due at frames 2,
    // 4, 6 and 8, which gives 4.
    EXPECT_EQ(tick_count, 4u) << "frames 0,1 before tick 1; ticks fall due before frames 2,4,6,8";
    clock_stop();
    EXPECT_EQ(host::timer_divisor(), 0);
    // After the clock stops, IRQ 0 keeps a handler that only acknowledges the interrupt, so the
    // timer keeps firing without running ticks.
    EXPECT_EQ(host::irq_handler(0), &ack_only_handler);
    uint64_t acks = host::acknowledge_count();
    for (int frame = 0; frame < 10; ++frame) host::service_timer();
    EXPECT_EQ(tick_count, 4u) << "no scene routine runs after clock_stop";
    EXPECT_GT(host::acknowledge_count(), acks) << "the timer keeps interrupting";
}

TEST_F(TimelineTest, SlowMachineRunsSeveralTicksBeforeOneFrame) {
    host::set_virtual_time(7, 1, 1);  // seven ticks between two frames
    clock_start();
    host::service_timer();
    // The first frame delivers no tick. After that, each frame delivers seven, so the count goes
    // 0, 7, 14.
    EXPECT_EQ(tick_count, 0u);
    host::service_timer();
    EXPECT_EQ(tick_count, 7u);
    host::service_timer();
    EXPECT_EQ(tick_count, 14u);
}

}  // namespace
}  // namespace ag
