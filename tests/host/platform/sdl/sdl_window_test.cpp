// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>

#include "host/dos/dos.h"
#include "host/machine/clock.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/keyboard.h"
#include "host/platform/sdl/sdl_display.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"

namespace ag {
namespace {

// Runs the real program body in a real window (under Xvfb in `make test`) in
// real time, and ends it with an Esc key event pushed into SDL's queue, as a
// window system would deliver it.
TEST(SdlWindowTest, ShowRunsInAWindowAndEndsOnEsc) {
    std::string why;
    if (!host::sdl_video_available(why)) GTEST_SKIP() << "no display: " << why;
    reset_everything();
    host::set_real_time();
    host::capture_console(true);
    host::set_display_backend(host::make_sdl_display());
    host::set_present_cap(0.0);
    run_options.preset_sound_card = no_sound;
    // Machine time at half the wall clock's pace: a loaded machine keeps up,
    // so every frame waits for its moment and pumps the window's events
    // (catching up, frames are drawn back to back and events wait up to a
    // display period).
    host::set_wall_clock_rate(0.5);

    int frames = 0;
    int window_w = 0, window_h = 0;
    host::set_frame_listener([&](const uint8_t*, const uint8_t*) {
        if (++frames == 20) {
            SDL_Window* w = SDL_GetWindowFromID(1);
            if (!w) w = SDL_GetKeyboardFocus();
            if (w) SDL_GetWindowSize(w, &window_w, &window_h);
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
            e.key.keysym.sym = SDLK_ESCAPE;
            SDL_PushEvent(&e);
        }
    });
    int code = host::run_program([] { demo_main(); });
    EXPECT_EQ(code, 0);
    // The key is read after the frame whose present pumped it.
    EXPECT_GE(frames, 20);
    EXPECT_LE(frames, 21);
    EXPECT_EQ(host::read_scan_code(), host::scan_esc);
    EXPECT_EQ(host::video_mode(), 3);
    if (window_w) {
        EXPECT_EQ(window_w * 3, window_h * 4) << "the window has the 4:3 shape";
    }
    host::set_display_backend(nullptr);
}

// The whole show from the first frame to tick 3900 through the real window,
// paced by virtual time (one frame per tick) so the test takes seconds.
TEST(SdlWindowTest, WholeShowRunsInTheWindow) {
    std::string why;
    if (!host::sdl_video_available(why)) GTEST_SKIP() << "no display: " << why;
    reset_everything();
    host::set_virtual_time(1, 1, 5);
    host::capture_console(true);
    // A small window: a software X server scales slowly.
    host::set_display_backend(host::make_sdl_display(320, 240));
    run_options.preset_sound_card = no_sound;
    uint64_t shown_before = host::frames_shown();
    int code = host::run_program([] { demo_main(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tick_count, show_end_tick);
    EXPECT_EQ(host::frames_shown() - shown_before, show_end_tick + 1);
    EXPECT_EQ(host::video_mode(), 3);
    host::set_display_backend(nullptr);
}

TEST(SdlWindowTest, ClosingTheWindowActsAsEsc) {
    std::string why;
    if (!host::sdl_video_available(why)) GTEST_SKIP() << "no display: " << why;
    reset_everything();
    host::set_display_backend(host::make_sdl_display());
    ASSERT_TRUE(host::set_video_mode(0x13)) << host::last_display_error();
    host::refresh_display();
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    host::refresh_display();
    EXPECT_EQ(host::read_scan_code(), host::scan_esc);
    host::set_video_mode(3);
    host::set_display_backend(nullptr);
}

}  // namespace
}  // namespace ag
