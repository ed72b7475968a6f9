// SPDX-License-Identifier: MIT
// Where the sound cards' output goes. The cards put themselves on the output
// as sound sources when they are attached, as they put themselves on the port
// bus. In real time the platform's audio device plays it: the feed advances
// the card (its DMA reads and its interrupts included) with interrupts held
// off, on the main thread a lead ahead of what is heard (the window's queue,
// the page's worklet). In virtual
// time the card is advanced by exactly one timer tick of time per call and
// its output is written to a WAV file (or dropped), so a render gives the
// same sound on every run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ag::host {

// The rate at which the card's output is resampled (the audio device may
// pick another in real time).
constexpr uint32_t audio_output_rate = 44100;

// A card's output as the audio output takes it: advances the card by the
// time of `frames` frames at `rate` and adds its output (saturating) into the
// interleaved left/right samples at `out`. Called with interrupts held off.
class SoundSource {
public:
    virtual ~SoundSource() = default;
    virtual void mix_into(int16_t* out, std::size_t frames, uint32_t rate) = 0;
};
// Sources are mixed in the order they were attached; attaching one that is
// already there does nothing. A source must outlive its attachment.
void attach_sound_source(SoundSource* source);
void detach_sound_source(SoundSource* source);

// The platform's audio device (SDL2 on the desktop, WebAudio in the page),
// registered by the program at start-up. Its callback calls render_cards.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Opens the device asking for `wanted_rate` and starts it; `rate` is the
    // rate it runs at. False with a reason when it cannot.
    virtual bool open(uint32_t wanted_rate, uint32_t& rate, std::string& why) = 0;
    // Stops it; waits for its callback to return.
    virtual void close() = 0;
    // Frames already fed that the listener has not heard yet: what is queued
    // between the feed and the output, and the output's own latency.
    virtual double frames_ahead() { return 0; }
    // Pauses or resumes playing (hidden or minimised).
    virtual void pause(bool) {}
    // Drops what it holds that the listener has not heard yet, where it can
    // (after a seek that sound belongs to another moment).
    virtual void discard_queued() {}
    // Fades out over `frames` frames what the listener hears from now on
    // and drops the rest it holds, where it can: true when it did (then the
    // feed need not give the fade). Esc acts at once on what is heard.
    virtual bool fade_heard(uint64_t) { return false; }
    // The sound the device keeps queued ahead of the listener while the
    // machine keeps up, in seconds (the lead of the page's worklet and of the
    // desktop's queue): the machine runs that far ahead of the moment heard,
    // and the frame loop skips frames rather than let it shrink below half a
    // second (clock.h). 0: no lead (the device's callback takes the cards'
    // output as it plays it).
    virtual double lead_seconds() { return 0; }
    // Called on the main thread right after the frame loop delivered ticks:
    // a device fed from the main thread (the page's, the desktop's) feeds the
    // cards as far as the new ticks allow now, rather than at the program's
    // next pause, which a slow host reaches late.
    virtual void top_up() {}
    // A device that keeps the feed's output in a queue of its own, which its
    // callback plays from (the desktop's): the frames of the cards' output
    // fed and not taken by the device yet, read while holding the queue (the
    // lock the callback takes the frames and counts them under), so that
    // they agree with the feed's counters (audio_feed_position).
    virtual uint64_t frames_queued() { return 0; }
    virtual std::unique_lock<std::mutex> hold_queue() { return {}; }
    // While the output waits for the device to take what it was given:
    // gives the platform a moment (the desktop sleeps a millisecond; the page
    // hands the browser its turn, where its feed runs).
    virtual void wait_a_moment();
};
// The device used from now on (nullptr: none, the show runs silently). Not
// while the device is open.
void set_audio_device(std::unique_ptr<AudioDevice> device);

// Real time: opens the audio device and starts its callback. False with a
// reason when the machine has none (no device was registered, or it cannot be opened).
bool open_audio_device(std::string& why);
bool audio_device_open();
uint32_t audio_device_rate();

// Virtual time: from now on advance_audio_one_tick plays the card; with a
// path its output goes to that file as 16-bit stereo PCM at
// audio_output_rate. False with a reason when the file cannot be created.
bool start_virtual_audio(const std::string& wav_path, std::string& why);
bool virtual_audio_active();
// Receives the cards' output in virtual time as it is rendered (interleaved
// stereo frames at audio_output_rate), besides or instead of a WAV file.
using VirtualAudioListener = std::function<void(const int16_t* samples, std::size_t frames)>;
void set_virtual_audio_listener(VirtualAudioListener listener);
// Plays one period of timer channel 0 (its current divisor) on the card.
void advance_audio_one_tick();
uint64_t audio_frames_rendered();
// The show run at the reference pace in the middle of a real-time run (to
// make snapshots ahead, or to reach a seek's target): advance_audio_one_tick
// plays the cards from now on (true), their output dropped, or no longer
// (false). The counters stay as they are.
void set_virtual_audio_running(bool on);

// Stops the audio device (never call it with interrupts held off: it waits
// for the callback).
void close_audio_device();
// The device went away and nothing could take its place (the last output
// unplugged): the output closes without waiting for the device, and machine
// time goes on from the moment heard on the wall clock, so the show goes
// on silently instead of standing still with a device that takes nothing.
// Main thread.
void audio_device_lost();
// Ends virtual audio and finishes the WAV file (its header gets the sizes).
// Returns false when the file could not be written completely.
bool finish_virtual_audio();
// Both of the above.
bool close_audio_output();

// The end of the show (its last tick, Esc or an error): the output fades to
// zero over fade_out_seconds instead of stopping on whatever sample it was
// at. In virtual time that much more of the cards' output is written, faded;
// in real time the feed fades what it gives next and then gives silence, and
// this returns once the device has taken the fade and one more buffer (or
// after a bounded wait). Call it before the player stops the card; never with
// interrupts held off. Only the first call after a reset fades.
// `at_once` (the viewer's Esc): a device that keeps a lead fades what is
// being heard and drops the rest, so the sound stops when the key is
// pressed, not a lead later. `meanwhile`, if given, is what the wait does
// instead of the device's moment (the frame loop's end shows the frames
// still queued for the sound that is being heard meanwhile).
constexpr double fade_out_seconds = 0.008;
void fade_out_audio(bool at_once = false, const std::function<void()>& meanwhile = nullptr);
bool audio_faded_out();

void reset_audio_out();

// `frames` stereo frames of the virtual cards' output at `rate`, with
// interrupts held off (the cards' interrupts run inside).
void render_cards(int16_t* out, std::size_t frames, uint32_t rate);

// What the audio device's feed does in real time: up to `frames` frames of
// the cards' output at `rate` into `out`, and returns how many. The cards run
// only while the timer runs, and never further than a margin (well under the
// Sound Blaster's 184 ms ring) past the last tick the machine has served, as
// on the original machine the card and the ticks that refill its ring ran in
// the same real time. The feed's total is machine time (clock.h).
std::size_t feed_cards(int16_t* out, std::size_t frames, uint32_t rate);
constexpr double feed_margin_seconds = 0.11;
// A device that plays from a queue of its own (frames_queued) counts what
// its callback took: `frames` frames, with `underrun` when the queue could
// not fill them once the show's sound had started. Takes no lock: the audio
// thread never waits for the machine.
void count_frames_taken(std::size_t frames, bool underrun);
// Frames fed to the device since the timer was programmed.
uint64_t audio_feed_frames();
// Device callbacks that found too little of the cards' output queued (the
// desktop's, count_frames_taken).
uint64_t audio_feed_underruns();
// Frames the device has taken (count_frames_taken) since the audio output was
// reset, silence included (before the timer runs, after it stops, while
// paused, and the silence of underruns): with the feed's total and what is
// still queued, where the cards' output lies in what the device played.
struct AudioFeedPosition {
    uint64_t fed = 0;    // audio_feed_frames()
    uint64_t taken = 0;  // frames the device has taken
    uint64_t underruns = 0;
    uint64_t queued = 0;  // of those fed, the frames the device holds, not taken yet
};
// The three counters at one moment (read with interrupts held off).
AudioFeedPosition audio_feed_position();
// The open device's frames_ahead() (0 without one).
double audio_frames_ahead();
// The open device's lead_seconds() (0 without one).
double audio_device_lead();
// The open device's top_up() (nothing without one).
void top_up_audio_device();
void pause_audio_device(bool paused);
// Machine time starts over (the clock calls it when the timer is programmed).
void restart_audio_feed();
// After a seek: the feed's total (machine time) is `frames` at the device's
// rate, and the device drops what it still holds of the old moment.
void set_audio_feed_frames(uint64_t frames);

}  // namespace ag::host
