// SPDX-License-Identifier: MIT
// The show as a libretro core runs it: in virtual time at the reference pace
// (7 frames every 3 ticks, seed 1), one call of the front end at a time. At
// 70 calls a second each call draws one frame, so the core's frame N is the
// renderer's frame N; at 60 each call draws the frames whose moment has come
// and shows the newest. The sound is the renderer's WAV for the same card,
// preceded by sound_lead_frames(rate) of silence (the samples of a tick exist
// only once the tick has been served, up to three frames after the picture
// of their moment), sound_frames_per_call() stereo frames a call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ag::libretro {

constexpr uint32_t sample_rate = 44100;
// Snapshot bytes of the whole machine, the queued sound and the core's
// header fit into this many bytes for every sound choice (the tests check
// the bound); the front end is told this one constant size.
constexpr std::size_t state_size = 4 * 1024 * 1024;

enum class Card : uint8_t { sound_blaster = 0, ultrasound = 1, sound_blaster_pro = 2, none = 3 };

enum class Control {
    escape,
    toggle_pause,
    previous_phase,
    next_phase,
    back_5s,
    forward_5s,
    home,
    any_key,  // any other key or button: starts the show again after its end
};

struct Output {
    const uint32_t* pixels = nullptr;  // XRGB8888
    unsigned width = 0, height = 0;
    std::vector<int16_t> sound;  // interleaved stereo, frames_per_call() frames
};

// Starts (or starts again) the show with this card.
void start(Card card);
// 70 or 60 calls of run() a second.
void set_rate(unsigned calls_per_second);
unsigned rate();
std::size_t sound_frames_per_call();
// The sound's lead at the rate: the longest the samples of a moment come
// after the picture drawn at it (three frames at 70 calls a second, with
// the ticks' 30.0006 Hz against 44100 Hz over the whole show; more at 60,
// where a call's sound reaches further past its picture).
constexpr std::size_t sound_lead_frames(unsigned calls_per_second) { return calls_per_second == 60 ? 2816 : 2048; }
void control(Control c);
// One call of the front end: the frames due, the picture and the sound.
const Output& run();
// What the window's title would say after a pause or a jump ("paused 01:05
// phase 18"), once each time it changes; empty otherwise.
std::string take_viewer_message();
bool in_show();
// Save states: false (with one line in `why`) when the core cannot save
// now, or the bytes are not a state of this show with this card, or are
// damaged; nothing is changed then.
bool save_state(std::span<uint8_t> out, std::string& why);
bool load_state(std::span<const uint8_t> in, std::string& why);
// The most bytes a state of the running show can take (every page of every
// memory range its own): at most state_size.
std::size_t state_bound();
// The hash of the last frame of the show drawn (pixels and palette), as the
// renderer's --frame-hashes writes it.
uint64_t last_frame_hash();
// The shutdown the core asks for does not end the process.
void stop();

}  // namespace ag::libretro
