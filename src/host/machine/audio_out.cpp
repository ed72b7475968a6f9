// SPDX-License-Identifier: MIT
#include "host/machine/audio_out.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "host/machine/clock.h"
#include "host/machine/cpu.h"
#include "host/machine/timer.h"
#include "host/machine/state_registry.h"

namespace ag::host {

namespace {

constexpr uint32_t pit_clock = 1193182;
constexpr std::size_t chunk_frames = 1024;

struct AudioOut {
    std::unique_ptr<AudioDevice> device;
    std::vector<SoundSource*> sources;
    bool device_open = false;
    uint32_t device_rate = 0;
    bool virtual_active = false;
    std::FILE* wav = nullptr;
    bool wav_failed = false;
    uint64_t frames = 0;
    uint64_t tick_remainder = 0;  // in units of 1 / pit_clock frames
    int16_t samples[chunk_frames * 2] = {};
    uint8_t bytes[chunk_frames * 4] = {};
    std::atomic<uint64_t> fed{0};
    std::atomic<uint64_t> underruns{0};
    // The fade at the end: fade_length frames faded, then silence.
    bool faded = false;
    std::atomic<bool> fading{false};
    uint64_t fade_length = 0;
    std::atomic<uint64_t> fade_done{0};         // frames of the fade given
    std::atomic<uint64_t> quiet_after_fade{0};  // silent frames given after it
    std::atomic<uint64_t> taken{0};
    VirtualAudioListener listener;
};

// The gain of the fade at frame i of n: from just under 1 down to exactly 0.
inline int16_t faded(int16_t v, uint64_t i, uint64_t n) {
    return static_cast<int16_t>(static_cast<int64_t>(v) * static_cast<int64_t>(n - 1 - i) / static_cast<int64_t>(n));
}

AudioOut& out() {
    static AudioOut a;
    return a;
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// A canonical 44-byte header of a 16-bit stereo PCM file with `frames` frames.
void wav_header(uint8_t h[44], uint64_t frames) {
    uint64_t data = frames * 4;
    if (data > 0xFFFFFFFFull - 36) data = 0xFFFFFFFFull - 36;
    const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
    for (int i = 0; i < 4; ++i) h[i] = static_cast<uint8_t>(tags[0][i]);
    put32(h + 4, static_cast<uint32_t>(36 + data));
    for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<uint8_t>(tags[1][i]);
    for (int i = 0; i < 4; ++i) h[12 + i] = static_cast<uint8_t>(tags[2][i]);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 2);  // channels
    put32(h + 24, audio_output_rate);
    put32(h + 28, audio_output_rate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    for (int i = 0; i < 4; ++i) h[36 + i] = static_cast<uint8_t>(tags[3][i]);
    put32(h + 40, static_cast<uint32_t>(data));
}

}  // namespace

void attach_sound_source(SoundSource* source) {
    IrqOff off;
    std::vector<SoundSource*>& s = out().sources;
    if (source && std::find(s.begin(), s.end(), source) == s.end()) s.push_back(source);
}

void detach_sound_source(SoundSource* source) {
    IrqOff off;
    std::vector<SoundSource*>& s = out().sources;
    s.erase(std::remove(s.begin(), s.end(), source), s.end());
}

void render_cards(int16_t* samples, std::size_t frames, uint32_t rate) {
    IrqOff off;
    std::memset(samples, 0, frames * 2 * sizeof(int16_t));
    for (SoundSource* source : out().sources) source->mix_into(samples, frames, rate);
}

std::size_t feed_cards(int16_t* samples, std::size_t frames, uint32_t rate) {
    IrqOff off;
    AudioOut& a = out();
    if (a.fading.load() && rate != 0) {
        // The fade may run a few milliseconds past the ring guard's margin:
        // the margin and the fade together stay well inside the ring. It
        // counts its own frames: the feed's count starts over when the
        // clock is stopped after it.
        const uint64_t done = a.fade_done.load();
        std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(frames, a.fade_length - done));
        if (n > 0) render_cards(samples, n, rate);
        for (std::size_t i = 0; i < n; ++i) {
            samples[2 * i] = faded(samples[2 * i], done + i, a.fade_length);
            samples[2 * i + 1] = faded(samples[2 * i + 1], done + i, a.fade_length);
        }
        std::memset(samples + 2 * n, 0, (frames - n) * 2 * sizeof(int16_t));
        a.fade_done.store(done + n);
        a.quiet_after_fade.fetch_add(frames - n);
        a.fed.fetch_add(frames);
        return frames;
    }
    if (!timer_programmed() || rate == 0) return 0;
    // The machine time of the last tick served, plus the margin, in frames.
    uint32_t d = timer_divisor() == 0 ? 65536u : timer_divisor();
    double limit_seconds = static_cast<double>(timer_ticks_delivered()) * d / pit_clock + feed_margin_seconds;
    double limit = limit_seconds * rate;
    uint64_t fed = a.fed.load();
    if (limit <= static_cast<double>(fed)) return 0;
    double room = limit - static_cast<double>(fed);
    std::size_t n = room < static_cast<double>(frames) ? static_cast<std::size_t>(room) : frames;
    if (n == 0) return 0;
    render_cards(samples, n, rate);
    a.fed.store(fed + n);
    return n;
}

void count_frames_taken(std::size_t frames, bool underrun) {
    AudioOut& a = out();
    if (underrun) a.underruns.fetch_add(1);
    a.taken.fetch_add(frames);
}

uint64_t audio_feed_frames() { return out().fed.load(); }
uint64_t audio_feed_underruns() { return out().underruns.load(); }

AudioFeedPosition audio_feed_position() {
    IrqOff off;
    AudioOut& a = out();
    const bool queue = a.device_open && a.device;
    const std::unique_lock<std::mutex> hold = queue ? a.device->hold_queue() : std::unique_lock<std::mutex>{};
    return {a.fed.load(), a.taken.load(), a.underruns.load(), queue ? a.device->frames_queued() : 0};
}

double audio_frames_ahead() {
    AudioOut& a = out();
    return a.device_open && a.device ? a.device->frames_ahead() : 0.0;
}

double audio_device_lead() {
    AudioOut& a = out();
    return a.device_open && a.device ? a.device->lead_seconds() : 0.0;
}

void top_up_audio_device() {
    AudioOut& a = out();
    if (a.device_open && a.device) a.device->top_up();
}

void pause_audio_device(bool paused) {
    AudioOut& a = out();
    if (a.device_open && a.device) a.device->pause(paused);
}

void restart_audio_feed() {
    IrqOff off;
    out().fed.store(0);
}

void set_audio_device(std::unique_ptr<AudioDevice> device) {
    AudioOut& a = out();
    close_audio_device();
    a.device = std::move(device);
}

bool open_audio_device(std::string& why) {
    AudioOut& a = out();
    if (a.device_open) return true;
    if (!a.device) {
        why = "built without audio output";
        return false;
    }
    uint32_t rate = 0;
    if (!a.device->open(audio_output_rate, rate, why)) return false;
    a.device_open = true;
    a.device_rate = rate;
    return true;
}

bool audio_device_open() { return out().device_open; }
uint32_t audio_device_rate() { return out().device_rate; }

bool start_virtual_audio(const std::string& wav_path, std::string& why) {
    AudioOut& a = out();
    close_audio_output();
    a.frames = 0;
    a.tick_remainder = 0;
    a.wav_failed = false;
    if (!wav_path.empty()) {
        a.wav = std::fopen(wav_path.c_str(), "wb");
        if (!a.wav) {
            why = "cannot create " + wav_path;
            return false;
        }
        uint8_t h[44];
        wav_header(h, 0);
        if (std::fwrite(h, 1, sizeof h, a.wav) != sizeof h) a.wav_failed = true;
    }
    a.virtual_active = true;
    return true;
}

bool virtual_audio_active() { return out().virtual_active; }

void advance_audio_one_tick() {
    AudioOut& a = out();
    if (!a.virtual_active) return;
    uint64_t divisor = timer_divisor() == 0 ? 65536u : timer_divisor();
    a.tick_remainder += static_cast<uint64_t>(audio_output_rate) * divisor;
    uint64_t due = a.tick_remainder / pit_clock;
    a.tick_remainder %= pit_clock;
    while (due > 0) {
        std::size_t n = due < chunk_frames ? static_cast<std::size_t>(due) : chunk_frames;
        render_cards(a.samples, n, audio_output_rate);
        if (a.listener) a.listener(a.samples, n);
        if (a.wav && !a.wav_failed) {
            for (std::size_t i = 0; i < n * 2; ++i) put16(a.bytes + 2 * i, static_cast<uint16_t>(a.samples[i]));
            if (std::fwrite(a.bytes, 4, n, a.wav) != n) a.wav_failed = true;
        }
        a.frames += n;
        due -= n;
    }
}

uint64_t audio_frames_rendered() { return out().frames; }

void set_virtual_audio_running(bool on) { out().virtual_active = on; }

void set_audio_feed_frames(uint64_t frames) {
    IrqOff off;
    AudioOut& a = out();
    a.fed.store(frames);
    if (a.device_open && a.device) a.device->discard_queued();
}

void set_virtual_audio_listener(VirtualAudioListener listener) { out().listener = std::move(listener); }

void AudioDevice::wait_a_moment() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void fade_out_audio(bool at_once, const std::function<void()>& meanwhile) {
    AudioOut& a = out();
    if (a.faded) return;
    a.faded = true;
    if (a.virtual_active) {
        const uint64_t n = static_cast<uint64_t>(fade_out_seconds * audio_output_rate + 0.5);
        render_cards(a.samples, static_cast<std::size_t>(n), audio_output_rate);
        for (uint64_t i = 0; i < n; ++i) {
            a.samples[2 * i] = faded(a.samples[2 * i], i, n);
            a.samples[2 * i + 1] = faded(a.samples[2 * i + 1], i, n);
        }
        if (a.listener) a.listener(a.samples, static_cast<std::size_t>(n));
        if (a.wav && !a.wav_failed) {
            for (std::size_t i = 0; i < n * 2; ++i) put16(a.bytes + 2 * i, static_cast<uint16_t>(a.samples[i]));
            if (std::fwrite(a.bytes, 4, n, a.wav) != n) a.wav_failed = true;
        }
        a.frames += n;
        return;
    }
    if (!a.device_open || !a.device || a.device_rate == 0) return;
    const auto wait = [&] {
        if (meanwhile)
            meanwhile();
        else
            a.device->wait_a_moment();
    };
    if (at_once && a.device->lead_seconds() > 0 &&
        a.device->fade_heard(static_cast<uint64_t>(fade_out_seconds * a.device_rate + 0.5))) {
        // The device fades what it plays now; the feed gives nothing more.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(fade_out_seconds + 0.03));
        while (std::chrono::steady_clock::now() < until) a.device->wait_a_moment();
        return;
    }
    {
        IrqOff off;
        a.fade_length = static_cast<uint64_t>(fade_out_seconds * a.device_rate + 0.5);
        a.fade_done.store(0);
        a.quiet_after_fade.store(0);
        a.fading.store(true);
    }
    // Until the device has taken the fade and then what it holds ahead of
    // the listener (the page's lead); a paused or stalled device is not
    // waited for much longer than that takes.
    const uint64_t ahead = static_cast<uint64_t>(a.device->frames_ahead());
    const auto give_up = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
                             static_cast<double>(ahead) / a.device_rate + fade_out_seconds + 0.25));
    while ((a.fade_done.load() < a.fade_length || a.quiet_after_fade.load() < ahead) &&
           std::chrono::steady_clock::now() < give_up)
        wait();
}

bool audio_faded_out() { return out().faded; }

void close_audio_device() {
    AudioOut& a = out();
    if (!a.device_open) return;
    // Leaving while the cards still play (an error): fade first.
    if (!a.faded && timer_programmed()) fade_out_audio();
    if (a.device) a.device->close();
    a.device_open = false;
    a.device_rate = 0;
}

void audio_device_lost() {
    AudioOut& a = out();
    if (!a.device_open) return;
    // From the moment heard: what the device held ahead of it (a queue's
    // lead) is lost with it, and the frames drawn for it are shown as the
    // wall clock reaches them.
    const double reached = heard_seconds();
    // No fade: a lost device takes nothing more.
    if (a.device) a.device->close();
    a.device_open = false;
    a.device_rate = 0;
    set_machine_seconds(reached);
}

bool finish_virtual_audio() {
    AudioOut& a = out();
    bool ok = true;
    if (a.wav) {
        uint8_t h[44];
        wav_header(h, a.frames);
        if (a.wav_failed || std::fseek(a.wav, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, a.wav) != sizeof h)
            ok = false;
        if (std::fclose(a.wav) != 0) ok = false;
        a.wav = nullptr;
    }
    a.virtual_active = false;
    return ok;
}

bool close_audio_output() {
    close_audio_device();
    return finish_virtual_audio();
}

void reset_audio_out() {
    close_audio_output();
    AudioOut& a = out();
    a.frames = 0;
    a.tick_remainder = 0;
    a.wav_failed = false;
    a.fed.store(0);
    a.underruns.store(0);
    a.faded = false;
    a.fading.store(false);
    a.fade_length = 0;
    a.fade_done.store(0);
    a.quiet_after_fade.store(0);
    a.taken.store(0);
}

namespace {

// The virtual-time counters only: the device, the real-time feed and its
// counters belong to the live run, not to the machine's state.
const StateRegistration audio_out_state{StateEntry{
    .order = 110,
    .name = "audio_out",
    .reset = reset_audio_out,
    .transfer =
        [](StateIo& io) {
            AudioOut& a = out();
            io.pod(a.frames);
            // Below one frame between ticks; more would make the next tick
            // play that many frames at once (billions, from forged bytes).
            io.in_range(a.tick_remainder, uint64_t{0}, uint64_t{pit_clock} - 1, "audio tick remainder");
            io.flag(a.faded);
            io.pod(a.fade_length);
        },
}};

}  // namespace

}  // namespace ag::host
