// SPDX-License-Identifier: MIT
// The whole program on the Gravis Ultrasound that ULTRASND announces, in
// virtual time: the card sits where the variable says, its timer drives the
// music, start-up pans every used voice to 8, shut-down stops it all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cards/gus_card.h"
#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/interrupts.h"
#include "music/gus_backend.h"
#include "music/player.h"
#include "music/state.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"

namespace ag {
namespace {

TEST(GusShowTest, UltrasndCardPlaysTheMusicOnItsTimerAndIsStoppedAtTheEnd) {
    reset_everything();
    music::reset_gus_backend();
    host::set_virtual_time(1, 2, 7);
    host::capture_console(true);
    host::set_display_backend(nullptr);
    host::set_environment(std::vector<std::string>{"ULTRASND=240,1,1,11"});
    run_options.end_tick = 90;
    int code = -1;
    host::start_port_trace();
    try {
        demo_main();
    } catch (const host::ProgramExit& e) {
        code = e.code;
    }
    host::stop_port_trace();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tick_count, 90u);
    EXPECT_EQ(sound_card, 1);
    const host::GusStatus s = host::gus_card().status();
    ASSERT_TRUE(s.attached);
    EXPECT_EQ(s.port, 0x240);
    EXPECT_EQ(s.irq, 11);
    // Three seconds of card time at 38587 samples per second, a timer
    // interrupt every 10.08 ms.
    const double seconds = 90 * 39772 / 1193182.0;
    EXPECT_NEAR(static_cast<double>(s.frames), seconds * 38587, 2.0);
    EXPECT_NEAR(static_cast<double>(s.timer_interrupts), seconds / 0.01008, 1.0);
    // A sequencer tick on every second interrupt (the first, third, ...);
    // the first pattern runs at speed 3, so a row is read every third tick
    // after the one read at the start.
    const int ticks = static_cast<int>((s.timer_interrupts + 1) / 2);
    EXPECT_EQ(music::player_get_position(), ticks / 3);
    // Stopped: timer off, every voice stopped, the handler put back.
    EXPECT_FALSE(s.timer1_running);
    EXPECT_EQ(s.timer_control, 0);
    for (int v = 0; v < 32; ++v) EXPECT_EQ(host::gus_card().voice(v).control & 3, 3) << v;
    EXPECT_EQ(host::irq_handler(11), nullptr);
    // On the bus: every voice 0..15 got pan 8 after the start, and voices
    // were started (voice control 0x00 or 0x08).
    bool pans[16] = {};
    int starts = 0;
    uint8_t voice = 0, reg = 0;
    for (const host::PortAccess& a : host::port_trace()) {
        if (!a.write) continue;
        if (a.port == 0x342) voice = static_cast<uint8_t>(a.value);
        if (a.port == 0x343) reg = static_cast<uint8_t>(a.value);
        if (a.port != 0x345) continue;
        if (reg == 0x0C && a.value == 8 && voice < 16) pans[voice] = true;
        if (reg == 0x00 && (a.value == 0x00 || a.value == 0x08)) ++starts;
    }
    for (int v = 0; v < 16; ++v) EXPECT_TRUE(pans[v]) << v;
    EXPECT_GT(starts, 20);
    reset_everything();
    music::reset_gus_backend();
}

}  // namespace
}  // namespace ag
