// SPDX-License-Identifier: MIT
// The virtual display adapter: mode 0x13 (320x200, 256 colours, a linear
// 64000-byte frame buffer) and mode 3 (80x25 text, which is the terminal).
// A back end shows the frame buffer: an SDL2 window, or nothing (headless).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ag::host {

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int screen_bytes = screen_width * screen_height;

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    // Opens the output; returns false with a reason when it cannot.
    virtual bool open(std::string& error) = 0;
    virtual void close() = 0;
    // Shows the frame buffer through the palette (6-bit components).
    virtual void show(const uint8_t* pixels, const uint8_t* palette) = 0;
    // Handles window events; key events go to the keyboard port.
    virtual void pump_events() = 0;
    // Real time, while the frame loop waits for machine time: gives the
    // platform a moment (the desktop sleeps a millisecond; the page's
    // pump_events already hands the browser its turn).
    virtual void wait_a_moment();
    // How long the program may go on working before it should give the
    // platform its turn (pump_events or wait_a_moment), in seconds: the page
    // paints only while the program has handed the browser its turn, so long
    // work is cut into slices that end before the next animation frame is
    // due. The desktop paints on its own: no limit.
    virtual double turn_left_seconds();
    // How long a frame presented now typically stays the one on the screen,
    // in seconds, where the back end knows it: the page presents once per
    // animation frame, so a frame stands for the next 1/60 s. The present
    // picks the frame nearest the moment heard half that time ahead, the
    // middle of its stay. 0: the frame is shown when it is presented (the
    // window presents each frame at its own moment).
    virtual double present_hold_seconds() { return 0; }
};

// The back end used from now on (nullptr: headless, nothing is shown).
void set_display_backend(std::unique_ptr<DisplayBackend> backend);
DisplayBackend* display_backend();

// Mode 0x13 opens the back end; mode 3 closes it and clears the terminal.
// Returns false when the graphics mode cannot be shown.
bool set_video_mode(uint8_t mode);
uint8_t video_mode();
std::string last_display_error();

// The frame buffer behind `vga_window` (64000 bytes).
uint8_t* vga_memory();
// Index 0 to the colour index port, then 768 bytes of 0..63 components.
void write_palette(const uint8_t* palette768);
const uint8_t* current_palette();

// Called after the program has copied a frame into the frame buffer, and
// tells the frame listener. Virtual time, or real time without the reference
// pace: shows it (paced to at most max_fps unless uncapped) and pumps events.
// Real time at the reference pace: the frame goes into a short queue with its
// tick and frame index, the display shows the newest queued frame whose
// moment has been heard (lip-sync: heard_seconds() in clock.h), and the call
// returns when machine time has reached the next frame's moment.
void refresh_display();
void set_present_cap(double max_fps);  // 0 = uncapped
// Real time at the reference pace, with a lead of frames queued: the frames
// that share a tick (two or three of every seven) each go on the screen at
// their own moment, a frame's distance after the first of its tick's, rather
// than only the newest of them once its tick is heard (the rule otherwise,
// which with a queue a lead long shows at most 30 frames a second). The
// window turns it on; off by default.
void set_present_each_frame(bool on);
// Frames drawn (handed to refresh_display) since the last reset.
uint64_t frames_shown();
// Frames drawn in real time that never reached the screen (a later frame's
// moment was heard before the display's turn came), since the display was
// reset.
uint64_t presents_dropped();
// Real time at the reference pace, after the frame loop's last frame: shows
// the newest queued frame whose moment has been heard, if any is waiting,
// then gives the platform its turn or a moment. The end of the show calls it
// while the sound still queued ahead plays out, so the picture goes on with it.
void show_queued_frames();
// Real time at the reference pace: the tick of the frame on the screen.
uint64_t shown_tick();
// After a seek: the frames queued so far are dropped and the next frame
// drawn goes on the screen at once (its sound follows within the device's
// latency), even while the show is paused.
void restart_presenting();
// Real time at the reference pace: while the machine is paused (the viewer's
// pause, a hidden window or page) the frame loop's wait goes to `work`: it
// does a short slice and returns true, or returns false when there is
// nothing to do, and the loop waits a moment instead; the window's events
// and the page's turns come in between. The seek engine makes its snapshots
// ahead so.
void set_paused_work(std::function<bool()> work);
// Real time at the reference pace, while the machine runs and the loop
// waits for the next frame's moment: `work` may use the rest of the turn
// (as much as platform_turn_left_seconds allows; the seek engine's
// snapshots ahead), before the platform gets its turn and instead of a
// moment's wait. It returns whether it did anything, and decides itself
// whether the loop is idle enough.
void set_idle_work(std::function<bool()> work);
// Between two slices of long work in the frame loop (preparing a far seek):
// the back end handles its events (the page: the browser gets its turn and
// paints). Nothing is shown.
void give_platform_a_turn();
// The same, only a moment (the back end's wait_a_moment): the page does not
// wait for its next animation frame.
void give_platform_a_moment();
// The back end's turn_left_seconds() while it is open; otherwise no limit
// (an infinite value).
double platform_turn_left_seconds();
// Off: refresh_display returns at once (no listener, no back end): the show
// is being run ahead or to a seek's target without being seen.
void set_presenting(bool on);

// Observer of each presented frame in real time at the reference pace: its
// tick and frame index, and the moments heard and reached by the machine
// when it went on the screen (seconds of machine time).
using PresentListener = std::function<void(uint64_t tick, uint64_t frame, double heard, double machine)>;
void set_present_listener(PresentListener listener);

// Observer of each shown frame (frame buffer, palette); used by the renderer.
using FrameListener = std::function<void(const uint8_t* pixels, const uint8_t* palette)>;
void set_frame_listener(FrameListener listener);

// A 64-bit FNV-1a hash of a frame's pixels and palette (tests compare the
// frames of a real-time run with a render's).
uint64_t frame_hash(const uint8_t* pixels, const uint8_t* palette);

// 6-bit palette component to 8 bits.
inline uint8_t expand6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

void reset_display();

}  // namespace ag::host
