// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/cards/sb_card.h"
#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/interrupts.h"
#include "host/machine/ports.h"
#include "music/player.h"
#include "music/state.h"
#include "runtime/main_sequence.h"
#include "runtime/player_calls.h"
#include "runtime/timeline.h"

namespace ag {
namespace {

// Every test starts from a full reset in virtual time, with console output captured and no
// display. TearDown resets again so that a card, hook or player state left by one test never
// reaches the next.
class PlayerCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_everything();
        host::set_virtual_time(1, 2, 7);
        host::capture_console(true);
        host::set_display_backend(nullptr);
    }
    void TearDown() override { reset_everything(); }

    // Returns the exit code when the body ends the program through ProgramExit, and -1 when the
    // body simply returns. For player_setup, -1 therefore means the player found its card and
    // setup carried on.
    int run(const std::function<void()>& body) {
        try {
            body();
        } catch (const host::ProgramExit& e) {
            return e.code;
        }
        return -1;
    }
};

TEST_F(PlayerCallsTest, NoCardAtTheChosenPortEndsTheProgramSilently) {
    // Sound Blaster chosen, but the bus has no card anywhere.
    sound_card = 0;
    EXPECT_EQ(run(player_setup), 0);
    EXPECT_EQ(host::captured_console(), "");
    EXPECT_EQ(tick_player_hook, nullptr);
    EXPECT_FALSE(music::player.playing);
}

TEST_F(PlayerCallsTest, NoSoundMakesNoPlayerCallAndPutsNoCardOnTheBus) {
    run_options.preset_sound_card = no_sound;
    choose_sound_device();
    // The trace covers setup, go and finish. An empty trace shows that none of the three calls
    // touched a port when no sound was chosen.
    host::start_port_trace();
    EXPECT_EQ(run(player_setup), -1);
    player_go();
    player_finish();
    host::stop_port_trace();
    EXPECT_TRUE(host::port_trace().empty());
    EXPECT_EQ(tick_player_hook, nullptr);
    EXPECT_FALSE(host::sound_blaster().status().attached);
}

TEST_F(PlayerCallsTest, DialogueAnswersPutTheCardWhereTheyPoint) {
    host::set_environment(std::vector<std::string>{});
    host::set_key_input("354");  // Sound Blaster Pro, IRQ 11, port 240h
    choose_sound_device();
    host::SbStatus s = host::sound_blaster().status();
    ASSERT_TRUE(s.attached);
    EXPECT_EQ(s.model, host::SbModel::sound_blaster_pro);
    EXPECT_EQ(s.port, 0x240);
    EXPECT_EQ(s.irq, 11);
    // -1 means player_setup returned instead of exiting, so it found the card that the dialogue
    // answers attached, and it installed the virtual-card tick hook.
    EXPECT_EQ(run(player_setup), -1) << "the player finds its card";
    EXPECT_EQ(tick_player_hook, &tick_virtual_card_and_poll);
}

TEST_F(PlayerCallsTest, MissingAudioDeviceIsOneLineAndTheShowGoesOn) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
    host::set_real_time();
    run_options.preset_sound_card = 0;
    choose_sound_device();
    // The caller's SDL_AUDIODRIVER is put back before any assertion runs, so an early ASSERT
    // failure cannot leave the bogus driver set for later tests.
    if (old)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    std::string text = host::captured_console();
    EXPECT_EQ(text.rfind(" No audio device (", 0), 0u) << text;
    // 25 is the length of "the show runs silently.\r\n", so finding it at size - 25 means the
    // notice is the last text printed.
    EXPECT_EQ(text.find("the show runs silently.\r\n"), text.size() - 25) << text;
    EXPECT_FALSE(host::audio_device_open());
    // The card stays on the bus even without an audio device, so the player still finds it.
    EXPECT_TRUE(host::sound_blaster().status().attached);
    EXPECT_EQ(run(player_setup), -1);
}

// The whole program with the Sound Blaster in virtual time, for three seconds.
TEST_F(PlayerCallsTest, ShowPlaysTheMusicOnTheCardAndStopsIt) {
    for (uint8_t card : {uint8_t{0}, uint8_t{2}}) {
        SCOPED_TRACE(card);
        reset_everything();
        host::set_virtual_time(1, 2, 7);
        host::capture_console(true);
        run_options.preset_sound_card = card;
        run_options.end_tick = 90;
        host::start_port_trace();
        EXPECT_EQ(run(demo_main), 0);
        host::stop_port_trace();
        EXPECT_EQ(tick_count, 90u);
        host::SbStatus s = host::sound_blaster().status();
        // 90 ticks of card time at 22222 bytes per second.
        EXPECT_NEAR(static_cast<double>(s.bytes_played), 90 * 39772 / 1193182.0 * 1000000 / 45, 2.0);
        // The first card raises one interrupt per 4096-byte block played; the other raises exactly
        // one.
        EXPECT_EQ(s.interrupts_raised, card == 0 ? s.bytes_played / 4096 : 1u);
        // Stopped: reset, speaker on at time constant 156, nothing playing.
        EXPECT_EQ(s.transfer, host::SbTransfer::idle);
        EXPECT_EQ(s.time_constant, 156);
        EXPECT_FALSE(music::player.playing);
        EXPECT_GT(music::player_get_position(), 0) << "rows were read";
        // The pan writes went to the chosen base port for voices 0..15, in order.
        std::vector<host::PortAccess> pans;
        for (const host::PortAccess& a : host::port_trace())
            if (a.write && a.port >= 0x322 && a.port <= 0x325) pans.push_back(a);
        // 48 writes, 3 per voice for voices 0..15: voice number to 0x322, register 0x0C to 0x323,
        // pan 8 to 0x325.
        ASSERT_EQ(pans.size(), 48u);
        for (uint16_t v = 0; v < 16; ++v) {
            EXPECT_EQ(pans[3 * v], (host::PortAccess{true, 8, 0x322, v}));
            EXPECT_EQ(pans[3 * v + 1], (host::PortAccess{true, 8, 0x323, 0x0C}));
            EXPECT_EQ(pans[3 * v + 2], (host::PortAccess{true, 8, 0x325, 8}));
        }
        EXPECT_EQ(host::captured_console().find("audio"), std::string::npos);
    }
}

}  // namespace
}  // namespace ag
