// SPDX-License-Identifier: MIT
#include "host/machine/display.h"

#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "host/machine/clock.h"
#include "host/machine/console.h"
#include "host/machine/cpu.h"
#include "host/machine/timer.h"
#include "host/machine/viewer_input.h"
#include "host/machine/state_registry.h"

namespace ag::host {

namespace {

// Drawn frames waiting for their moment to be heard: a little more than the
// page's audio lead (1.5 s, 105 frames) and output latency.
constexpr std::size_t present_queue_frames = 128;

struct QueuedFrame {
    std::array<uint8_t, screen_bytes> pixels;
    std::array<uint8_t, 768> palette;
    uint64_t tick = 0;
    uint64_t frame = 0;
};

struct DisplayState {
    std::unique_ptr<DisplayBackend> backend;
    bool open = false;
    uint8_t mode = 3;
    std::string error;
    alignas(16) std::array<uint8_t, screen_bytes> vga{};
    std::array<uint8_t, 768> palette{};
    double cap_fps = 70.0;
    std::chrono::steady_clock::time_point last_show{};
    std::chrono::steady_clock::time_point last_pump{};
    uint64_t shown = 0;
    // Frames drawn in real time and never shown: a later one's moment came
    // before the display's turn (the live run's count, not the state).
    uint64_t presents_dropped = 0;
    FrameListener listener;
    PresentListener present_listener;
    // The present queue: a ring of `count` frames from `first`.
    std::vector<QueuedFrame> queue;
    std::size_t first = 0, count = 0;
    uint64_t shown_tick = 0;
    bool any_shown = false;
    // After a seek: the next frame goes on the screen as soon as it is drawn.
    bool next_at_once = false;
    // Off while the show runs ahead or seeks: frames are drawn, not shown.
    bool presenting = true;
    // Work for the time the loop waits while the machine is paused.
    std::function<bool()> paused_work;
    bool each_frame = false;
    // Work for the rest of a turn while the loop waits for machine time.
    std::function<bool()> idle_work;
};

DisplayState& state() {
    static DisplayState s;
    return s;
}

void clear_queue() {
    DisplayState& s = state();
    s.first = s.count = 0;
    s.shown_tick = 0;
    s.any_shown = false;
}

void enqueue(uint64_t tick, uint64_t frame) {
    DisplayState& s = state();
    if (s.queue.empty()) s.queue.resize(present_queue_frames);
    if (s.count == s.queue.size()) {  // the oldest gives way
        s.first = (s.first + 1) % s.queue.size();
        --s.count;
        ++s.presents_dropped;
    }
    QueuedFrame& q = s.queue[(s.first + s.count) % s.queue.size()];
    std::memcpy(q.pixels.data(), s.vga.data(), screen_bytes);
    std::memcpy(q.palette.data(), s.palette.data(), 768);
    q.tick = tick;
    q.frame = frame;
    ++s.count;
}

// Shows the queued frame whose picture is nearest the moment heard, if it
// is not on the screen yet; drops the frames before it. A frame's picture
// is the moment of the last tick it shows (the scene as that tick left it),
// so the nearest is the newest frame whose tick lies at most half a tick
// past the moment heard. (Showing the newest frame whose own moment had
// been heard put the picture 22 to 36 ms behind the sound: a frame's moment
// lies up to two frames after its tick's, and it waited for that moment.)
void present_heard() {
    DisplayState& s = state();
    // The moment heard in the middle of the frame's stay on the screen.
    double heard = heard_seconds() + (s.backend ? s.backend->present_hold_seconds() / 2 : 0.0);
    std::size_t pick = s.count;
    for (std::size_t i = 0; i < s.count; ++i) {
        const QueuedFrame& q = s.queue[(s.first + i) % s.queue.size()];
        double moment = tick_seconds(q.tick);
        // A later frame of the same tick: its distance after the tick's first.
        if (s.each_frame) moment += frame_seconds(q.frame) - frame_seconds(frame_at_or_after(tick_seconds(q.tick)));
        if (moment <= heard + tick_seconds(1) / 2 + 1e-9) pick = i;
        else break;
    }
    if (s.next_at_once && s.count > 0) {
        pick = 0;
        s.next_at_once = false;
    }
    if (pick == s.count) return;
    const QueuedFrame& q = s.queue[(s.first + pick) % s.queue.size()];
    s.backend->show(q.pixels.data(), q.palette.data());
    s.shown_tick = q.tick;
    s.any_shown = true;
    if (s.present_listener) s.present_listener(q.tick, q.frame, heard, machine_seconds());
    s.presents_dropped += pick;
    s.first = (s.first + pick + 1) % s.queue.size();
    s.count -= pick + 1;
}

}  // namespace

void DisplayBackend::wait_a_moment() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
double DisplayBackend::turn_left_seconds() { return std::numeric_limits<double>::infinity(); }

void set_display_backend(std::unique_ptr<DisplayBackend> backend) {
    DisplayState& s = state();
    if (s.backend && s.open) s.backend->close();
    s.open = false;
    s.backend = std::move(backend);
}

DisplayBackend* display_backend() { return state().backend.get(); }

bool set_video_mode(uint8_t mode) {
    DisplayState& s = state();
    clear_queue();
    if (mode == 0x13) {
        s.vga.fill(0);
        if (s.backend && !s.open) {
            if (!s.backend->open(s.error)) return false;
            s.open = true;
        }
        s.mode = 0x13;
        return true;
    }
    if (s.backend && s.open) s.backend->close();
    s.open = false;
    s.mode = 3;
    clear_text_screen();
    return true;
}

uint8_t video_mode() { return state().mode; }
std::string last_display_error() { return state().error; }

uint8_t* vga_memory() { return state().vga.data(); }

void write_palette(const uint8_t* palette768) {
    DisplayState& s = state();
    for (int i = 0; i < 768; ++i) s.palette[static_cast<std::size_t>(i)] = palette768[i] & 63;
}

const uint8_t* current_palette() { return state().palette.data(); }

void refresh_display() {
    DisplayState& s = state();
    if (!s.presenting) return;
    ++s.shown;
    if (s.listener) s.listener(s.vga.data(), s.palette.data());
    if (!(s.backend && s.open)) return;
    if (time_mode() == TimeMode::real && reference_pacing() && timer_programmed()) {
        uint64_t frame = timer_frame_index();
        enqueue(timer_ticks_delivered(), frame);
        // Until the next frame's moment: show what is heard, take events.
        // Drawing comes first: while the next frame is already due (the loop
        // is behind machine time) it is drawn at once, and the screen and
        // the events wait, though never longer than a few display periods.
        // (A pump may take a display period itself: the page's waits for its
        // next animation frame. Presenting after every frame would hold the
        // drawing to the display's rate, 60 a second on most screens, and the
        // show, the ticks and the sound's feed with it.)
        // The platform's turn comes first when it is due (the page paints
        // only in its turns): then even a loop that is behind presents and
        // hands over before it draws on.
        for (;;) {
            bool due = machine_frame_now() > frame;
            auto now = std::chrono::steady_clock::now();
            const bool turn_due = s.backend->turn_left_seconds() <= 0;
            if (!due || turn_due || now - s.last_pump > std::chrono::milliseconds(40)) {
                std::size_t before = s.count;
                present_heard();
                // Events (the page: its next animation frame) after a
                // present, when the platform's turn is due, or now and then;
                // otherwise only a short moment, so the ticks keep up with
                // the sound's feed.
                if (s.count != before || turn_due || now - s.last_pump > std::chrono::milliseconds(14)) {
                    if (s.count != before) s.last_show = now;
                    // The rest of the turn goes to the idle work (the page:
                    // until its next animation frame is near).
                    if (!due && !machine_paused() && s.idle_work) s.idle_work();
                    s.last_pump = now;
                    s.backend->pump_events();
                }
            }
            if (due || machine_frame_now() > frame) break;
            // The viewer asked for something the frame loop does (a seek).
            if (frame_loop_attention_requested()) break;
            // Paused, the time goes to the paused work where there is any
            // (a slice at a time, events in between); else a moment's wait.
            if (machine_paused() && s.paused_work && s.paused_work()) continue;
            if (!machine_paused() && s.idle_work && s.idle_work()) continue;
            s.backend->wait_a_moment();
        }
        return;
    }
    if (s.cap_fps > 0 && time_mode() == TimeMode::real) {
        auto period = std::chrono::duration<double>(1.0 / s.cap_fps);
        auto next = s.last_show + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        auto now = std::chrono::steady_clock::now();
        if (now < next) std::this_thread::sleep_for(next - now);
    }
    s.last_show = std::chrono::steady_clock::now();
    s.backend->show(s.vga.data(), s.palette.data());
    s.shown_tick = timer_ticks_delivered();
    s.any_shown = true;
    s.backend->pump_events();
}

uint64_t frame_hash(const uint8_t* pixels, const uint8_t* palette) {
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < screen_bytes; ++i) h = (h ^ pixels[i]) * 1099511628211ull;
    for (int i = 0; i < 768; ++i) h = (h ^ palette[i]) * 1099511628211ull;
    return h;
}

void show_queued_frames() {
    DisplayState& s = state();
    if (!(s.backend && s.open) || time_mode() != TimeMode::real || !reference_pacing() || s.count == 0) {
        if (s.backend && s.open)
            s.backend->wait_a_moment();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    const std::size_t before = s.count;
    present_heard();
    if (s.count != before) {
        s.backend->pump_events();
    } else {
        s.backend->wait_a_moment();
    }
}

void restart_presenting() {
    clear_queue();
    state().next_at_once = true;
}

void set_presenting(bool on) { state().presenting = on; }

void set_paused_work(std::function<bool()> work) { state().paused_work = std::move(work); }
void set_idle_work(std::function<bool()> work) { state().idle_work = std::move(work); }

void give_platform_a_turn() {
    DisplayState& s = state();
    if (s.backend && s.open) s.backend->pump_events();
}

void give_platform_a_moment() {
    DisplayState& s = state();
    if (s.backend && s.open)
        s.backend->wait_a_moment();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

double platform_turn_left_seconds() {
    DisplayState& s = state();
    return s.backend && s.open ? s.backend->turn_left_seconds() : std::numeric_limits<double>::infinity();
}

void set_present_cap(double max_fps) { state().cap_fps = max_fps; }
void set_present_each_frame(bool on) { state().each_frame = on; }
uint64_t frames_shown() { return state().shown; }
uint64_t presents_dropped() { return state().presents_dropped; }
uint64_t shown_tick() { return state().shown_tick; }
void set_frame_listener(FrameListener listener) { state().listener = std::move(listener); }
void set_present_listener(PresentListener listener) { state().present_listener = std::move(listener); }

void reset_display() {
    DisplayState& s = state();
    if (s.backend && s.open) s.backend->close();
    s.open = false;
    s.mode = 3;
    s.vga.fill(0);
    s.palette.fill(0);
    s.shown = 0;
    s.presents_dropped = 0;
    s.listener = nullptr;
    s.present_listener = nullptr;
    clear_queue();
    s.next_at_once = false;
    s.presenting = true;
}

namespace {

// Display memory and palette, the mode and the frames counted. The back end,
// the listeners, the present queue and the window's timing belong to the
// live run: frames queued to be shown stay queued while the show is run
// ahead unseen, and a seek drops them itself (restart_presenting).
const StateRegistration display_state{StateEntry{
    .order = 190,
    .name = "display",
    .reset = reset_display,
    .transfer =
        [](StateIo& io) {
            DisplayState& s = state();
            io.pod(s.mode);
            io.pod(s.shown);
            io.pod(s.shown_tick);
            io.flag(s.any_shown);
        },
    .memory =
        [](std::vector<MemoryRange>& out) {
            DisplayState& s = state();
            out.push_back(MemoryRange{s.vga.data(), s.vga.size()});
            out.push_back(MemoryRange{s.palette.data(), s.palette.size()});
        },
}};

}  // namespace

}  // namespace ag::host
