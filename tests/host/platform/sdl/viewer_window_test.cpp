// SPDX-License-Identifier: MIT
// The viewer's controls in the real window, in real time with a card, its
// sound through SDL's disk audio driver: Space holds picture and sound, a
// jump while paused puts the renderer's frame of the target on the screen
// at once and stays paused, and Esc ends a paused show at once with its
// banner.
#include <gtest/gtest.h>

#include <SDL.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/clock.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/timer.h"
#include "host/machine/viewer_input.h"
#include "host/platform/sdl/sdl_audio.h"
#include "host/platform/sdl/sdl_display.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"
#include "viewer/seek.h"
#include "viewer/snapshot.h"
#include "viewer/viewer.h"

namespace ag {
namespace {

using namespace std::chrono_literals;

struct Drawn {
    uint64_t frame;
    uint32_t tick;
    uint64_t hash;
};

void push_key(SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
}

// The renderer's frame (at the reference pace, seed 1, the Sound Blaster)
// first drawn at or after `tick`: its index and hash.
Drawn render_frame_at(uint32_t tick) {
    reset_everything();
    host::set_virtual_time(3, 7, 1);
    host::capture_console(true);
    host::set_display_backend(nullptr);
    run_options.preset_sound_card = 0;
    Drawn found{0, 0, 0};
    bool done = false;
    host::set_frame_listener([&](const uint8_t* pixels, const uint8_t* palette) {
        if (done || tick_count < tick) return;
        found = {host::timer_frames_served() - 1, tick_count, host::frame_hash(pixels, palette)};
        done = true;
    });
    start_up();
    while (!done && run_one_frame()) {
    }
    host::set_frame_listener(nullptr);
    reset_everything();
    return found;
}

TEST(ViewerWindowTest, SpaceHoldsPictureAndSoundAJumpShowsTheRendersFrameAndEscEnds) {
    std::string why;
    if (!host::sdl_video_available(why)) GTEST_SKIP() << "no display: " << why;
    const std::string capture = ::testing::TempDir() + "viewer_window.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    const uint32_t target = phase_start_table[1];  // Right from the first phase: the second's start
    const Drawn expected = render_frame_at(target);
    ASSERT_GE(expected.tick, target);

    reset_everything();
    host::set_virtual_time(3, 7, 1);
    host::set_real_time();
    install_seek_engine();
    host::capture_console(true);
    host::set_display_backend(host::make_sdl_display(320, 240));
    host::set_audio_device(host::make_sdl_audio());
    run_options.preset_sound_card = 0;

    std::mutex m;
    std::vector<Drawn> drawn;
    std::atomic<int> frames{0};
    host::set_frame_listener([&](const uint8_t* pixels, const uint8_t* palette) {
        std::lock_guard<std::mutex> lock(m);
        drawn.push_back({host::timer_frame_index(), tick_count, host::frame_hash(pixels, palette)});
        frames.fetch_add(1);
    });

    // The viewer, on another thread: keys go into SDL's queue as a window
    // system would deliver them.
    struct Reading {
        host::AudioFeedPosition feed;
        int frames;
        std::string title;
    };
    std::vector<Reading> readings;
    auto read = [&] {
        readings.push_back({host::audio_feed_position(), frames.load(), host::viewer_title_text()});
    };
    std::thread viewer([&] {
        while (frames.load() < 60) std::this_thread::sleep_for(5ms);
        push_key(SDL_SCANCODE_SPACE);
        std::this_thread::sleep_for(400ms);
        read();  // 0: paused
        std::this_thread::sleep_for(500ms);
        read();  // 1: still paused
        push_key(SDL_SCANCODE_RIGHT);
        std::this_thread::sleep_for(500ms);
        read();  // 2: the jump's frame shown, still paused
        std::this_thread::sleep_for(400ms);
        read();  // 3
        push_key(SDL_SCANCODE_ESCAPE);
    });
    const auto started = std::chrono::steady_clock::now();
    const int code = host::run_program([] { demo_main(); });
    viewer.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    host::set_frame_listener(nullptr);
    host::set_display_backend(nullptr);
    unsetenv("SDL_DISKAUDIOFILE");
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    EXPECT_EQ(code, 0);
    ASSERT_EQ(readings.size(), 4u);
    // Paused: no frame drawn, nothing of the cards fed, the device given silence.
    EXPECT_EQ(readings[1].frames, readings[0].frames) << "frames drawn while paused";
    EXPECT_EQ(readings[1].feed.fed, readings[0].feed.fed) << "the cards played while paused";
    EXPECT_GT(readings[1].feed.taken, readings[0].feed.taken) << "the device stopped taking silence";
    EXPECT_NE(readings[0].title.find("paused"), std::string::npos) << readings[0].title;
    // The jump: one frame drawn, the renderer's, and the show still paused.
    EXPECT_EQ(readings[2].frames, readings[1].frames + 1);
    EXPECT_EQ(readings[3].frames, readings[2].frames) << "frames drawn while paused after the jump";
    EXPECT_EQ(readings[3].feed.fed, readings[2].feed.fed);
    EXPECT_NE(readings[2].title.find("paused 00:03 phase 2"), std::string::npos) << readings[2].title;
    {
        std::lock_guard<std::mutex> lock(m);
        ASSERT_GE(drawn.size(), 2u);
        const Drawn& jump = drawn.back();
        EXPECT_EQ(jump.frame, expected.frame);
        EXPECT_EQ(jump.tick, expected.tick);
        EXPECT_EQ(jump.hash, expected.hash) << "the frame after the jump is the renderer's at tick " << target;
        EXPECT_LT(drawn[drawn.size() - 2].tick, target);
    }
    // Esc ended the paused show at once, with its banner.
    EXPECT_LT(seconds, 30.0);
    EXPECT_EQ(host::video_mode(), 3);
    EXPECT_NE(host::captured_console().find("Thank you for watching"), std::string::npos);
}

}  // namespace
}  // namespace ag
