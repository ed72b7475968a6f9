// SPDX-License-Identifier: MIT
// The machine's audio device through SDL2. The main thread feeds the virtual
// cards into a queue of the device's own, a lead of sound ahead of the moment
// heard, before each tick it serves and while the frame loop waits; SDL's
// audio thread only plays from the queue, so a main thread kept from running
// (a slow or busy host, a stall of a few hundred milliseconds) costs nothing
// heard, and the frame loop draws fewer frames to keep the ticks ahead of the
// sound (clock.h). The viewer may pick the device and the volume; a device
// that goes away (a headset unplugged) is replaced by the default one.
#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/machine/audio_out.h"
#include "host/machine/clock.h"
#include "host/machine/cpu.h"
#include "host/platform/sdl/pulse_delay.h"
#include "host/platform/sdl/sdl_audio.h"

namespace ag::host {

namespace {

// The sound queued ahead of the moment heard while the machine keeps up. The
// frame loop keeps the ticks at least half a second ahead of the moment heard
// (skipping frames when it cannot draw them all), so a host too slow for 70
// frames a second still has half a second of sound queued; one that keeps up
// has a second, so a stall of the main thread of up to about a second (a
// busy machine, the window dragged) costs nothing heard. Space, seeks and Esc
// act on the queue itself (silence from it, dropped, faded), so the lead
// delays none of them.
constexpr double lead = 1.0;

SDL_AudioDeviceID device = 0;
uint32_t device_rate = 0;
std::atomic<uint32_t> buffer_frames{0};
std::atomic<int> volume{100};
std::atomic<bool> paused{false};

// The queue: a ring of interleaved stereo frames. `read` and `write` count
// frames since the device opened; both change only with `queue_mutex` held
// (the callback takes frames, the main thread adds them or drops them) and
// may be read without it.
std::mutex queue_mutex;
std::vector<int16_t> ring;
std::size_t ring_frames = 0;
std::atomic<uint64_t> read_at{0};
std::atomic<uint64_t> write_at{0};
// The cards' output has been queued since the device opened or the queue was
// last dropped: a queue that then runs short is an underrun.
bool started = false;
// Esc faded what was being heard: nothing more is queued.
bool faded_out = false;
std::vector<int16_t> scratch;

uint64_t queued() { return write_at.load() - read_at.load(); }

// Copies `n` frames between the ring, from its frame `at` on (wrapping
// round its end), and `flat`: into the ring, or out of it.
enum class Copy { into_ring, out_of_ring };
void copy_ring(Copy way, uint64_t at, int16_t* flat, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        const std::size_t slot = static_cast<std::size_t>((at + done) % ring_frames);
        const std::size_t part = std::min(n - done, ring_frames - slot);
        int16_t* in_ring = ring.data() + 2 * slot;
        if (way == Copy::into_ring)
            std::memcpy(in_ring, flat + 2 * done, part * 4);
        else
            std::memcpy(flat + 2 * done, in_ring, part * 4);
        done += part;
    }
}

// What the output holds back from the listener besides the queue. SDL hands
// the device each buffer the callback fills, heard a buffer later with most
// drivers. A sound server keeps more: under PulseAudio the buffer the
// callback filled waits in SDL until the server asks for it, and then the
// server's buffer for the stream and the sink's latency follow. The server's
// answer for those rises by a buffer at each write and falls as the sink
// plays, while what the callback took moves in whole buffers, so their mean
// over the answers (every 100 ms) is what the queue's count leaves out; the
// server settles in the first second or two (its buffer went from about a
// quarter of a second to 20 ms on a null sink), so only the last few count.
// (Measured against a null sink's monitor: with the server's answer alone the
// moment heard was 21 ms early with buffers of 1024 frames, 40 ms with 2048.)
bool using_pulse = false;
bool have_answer = false;
double answers = 0;
double server_delay_frames = 0;
std::chrono::steady_clock::time_point last_answer{};

double device_delay_frames() {
    double seconds = 0;
    std::chrono::steady_clock::time_point at;
    if (using_pulse && pulse_delay(seconds, at) && at != last_answer) {
        last_answer = at;
        const double frames = seconds * device_rate;
        // The mean of the answers so far, then of about the last five (half
        // a second: the server changes its buffer as it settles after the
        // start).
        answers += 1;
        server_delay_frames += (frames - server_delay_frames) / std::min(answers, 5.0);
        have_answer = true;
    }
    return static_cast<double>(buffer_frames.load()) + (have_answer ? server_delay_frames : 0.0);
}

// The queue's next frames, as far as it holds them; silence beyond (an
// underrun once the sound has started). While the show is paused the
// callback gives silence and the queue waits. Every frame given is counted
// (with the feed's total, where the cards' output lies in what the device
// played).
void audio_callback(void*, Uint8* stream, int len) {
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const std::size_t frames = static_cast<std::size_t>(len) / 4;
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        std::size_t n = 0;
        if (!paused.load()) {
            const uint64_t from = read_at.load();
            n = static_cast<std::size_t>(std::min<uint64_t>(frames, write_at.load() - from));
            copy_ring(Copy::out_of_ring, from, samples, n);
            read_at.store(from + n);
        }
        std::memset(samples + 2 * n, 0, (frames - n) * 4);
        count_frames_taken(frames, !paused.load() && n < frames && started);
    }
    const int v = volume.load();
    if (v < 100)
        for (std::size_t i = 0; i < frames * 2; ++i) samples[i] = static_cast<int16_t>(samples[i] * v / 100);
}

// Opens `name` (nullptr: the default) at the rate asked for. With
// `any_rate` the device may run at the rate it prefers (the feed resamples
// the cards for it); without, SDL converts the rate asked for to the
// device's own. 0 when it cannot.
SDL_AudioDeviceID open_device(const char* name, uint32_t wanted_rate, bool any_rate, std::string& why) {
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = static_cast<int>(wanted_rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = audio_callback;
    SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(name, 0, &want, &have, any_rate ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE : 0);
    if (id == 0) {
        why = SDL_GetError();
        return 0;
    }
    device_rate = static_cast<uint32_t>(have.freq);
    buffer_frames.store(have.samples);
    return id;
}

class SdlAudio final : public AudioDevice {
public:
    explicit SdlAudio(const AudioOptions& o) : options_(o) {}
    bool open(uint32_t wanted_rate, uint32_t& rate, std::string& why) override;
    void close() override;
    // What is queued, and what the device holds behind the callback.
    double frames_ahead() override { return static_cast<double>(queued()) + device_delay_frames(); }
    void pause(bool p) override { paused.store(p); }
    double lead_seconds() override { return lead; }
    void top_up() override;
    void discard_queued() override;
    bool fade_heard(uint64_t frames) override;
    uint64_t frames_queued() override { return queued(); }
    std::unique_lock<std::mutex> hold_queue() override { return std::unique_lock<std::mutex>(queue_mutex); }
    // The output's waits feed the queue, as the frame loop's do.
    void wait_a_moment() override {
        top_up();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The feed's rate (machine time counts frames at it) stays: the
    // replacement is opened at that rate and SDL converts for the device if
    // it runs at another. With no device left the show goes on silently on
    // the wall clock.
    void replace_lost_device() {
        if (device == 0) return;
        SDL_CloseAudioDevice(device);
        std::string why;
        device = open_device(nullptr, device_rate, false, why);
        if (device == 0) {
            audio_device_lost();
            return;
        }
        SDL_PauseAudioDevice(device, 0);
    }

private:
    AudioOptions options_;
};

SdlAudio* active = nullptr;

// Up to the lead, as far as the ticks allow (the feed stops at its margin past
// the last tick), with interrupts held off so the feed's total and the queue
// agree whenever the counters are read. Nothing while the machine stands
// still (paused, or a far seek being prepared: what would be queued belongs
// to the moment being left) nor after Esc faded the sound.
void SdlAudio::top_up() {
    if (device_rate == 0 || machine_paused()) return;
    IrqOff off;
    if (faded_out) return;
    const double ahead = static_cast<double>(queued()) + device_delay_frames();
    const double want = lead * device_rate - ahead;
    if (want < 1) return;
    std::size_t left = std::min(static_cast<std::size_t>(want), ring_frames - static_cast<std::size_t>(queued()));
    scratch.resize(2 * 1024);
    while (left > 0) {
        const std::size_t n = feed_cards(scratch.data(), std::min<std::size_t>(left, 1024), device_rate);
        if (n == 0) break;
        std::lock_guard<std::mutex> lock(queue_mutex);
        const uint64_t to = write_at.load();
        copy_ring(Copy::into_ring, to, scratch.data(), n);
        write_at.store(to + n);
        started = true;
        left -= n;
    }
}

// After a seek: the queue belongs to the moment left; the device plays
// silence until the new moment is fed, not counted as an underrun.
void SdlAudio::discard_queued() {
    std::lock_guard<std::mutex> lock(queue_mutex);
    read_at.store(write_at.load());
    started = false;
}

// Esc: the next `frames` frames queued fade to zero and the rest is dropped,
// so the sound stops with the key rather than a lead later.
bool SdlAudio::fade_heard(uint64_t frames) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    const uint64_t from = read_at.load();
    const uint64_t n = std::min<uint64_t>(frames, write_at.load() - from);
    if (n == 0 || frames == 0) return false;
    for (uint64_t i = 0; i < n; ++i) {
        int16_t* f = ring.data() + 2 * ((from + i) % ring_frames);
        for (int c = 0; c < 2; ++c)
            f[c] = static_cast<int16_t>(static_cast<int64_t>(f[c]) * static_cast<int64_t>(frames - 1 - i) /
                                        static_cast<int64_t>(frames));
    }
    write_at.store(from + n);
    started = false;
    faded_out = true;
    return true;
}

bool SdlAudio::open(uint32_t wanted_rate, uint32_t& rate, std::string& why) {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return false;
    }
    volume.store(options_.volume < 0 ? 0 : (options_.volume > 100 ? 100 : options_.volume));
    paused.store(false);
    read_at.store(0);
    write_at.store(0);
    started = false;
    faded_out = false;
    ring_frames = 0;
    device = open_device(options_.device.empty() ? nullptr : options_.device.c_str(), wanted_rate, true, why);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL starts the device paused: the callback runs only once it is
    // unpaused below, with the ring in place.
    ring_frames = static_cast<std::size_t>(lead * device_rate) + 8192;
    ring.assign(2 * ring_frames, 0);
    rate = device_rate;
    active = this;
    have_answer = false;
    answers = 0;
    server_delay_frames = 0;
    const char* driver = SDL_GetCurrentAudioDriver();
    using_pulse = driver && std::strcmp(driver, "pulseaudio") == 0 && start_pulse_delay();
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void SdlAudio::close() {
    // Never called with interrupts held off: closing waits for the callback,
    // which may be waiting for the lock.
    if (device != 0) {
        SDL_CloseAudioDevice(device);
        device = 0;
    }
    device_rate = 0;
    active = nullptr;
    if (using_pulse) stop_pulse_delay();
    using_pulse = false;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

std::unique_ptr<AudioDevice> make_sdl_audio(const AudioOptions& options) {
    return std::make_unique<SdlAudio>(options);
}

std::vector<std::string> sdl_audio_device_names(std::string& why) {
    std::vector<std::string> names;
    const bool was = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    if (!was && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return names;
    }
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    if (!was) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

uint32_t sdl_audio_device_id() { return active ? device : 0; }

void sdl_audio_device_removed(uint32_t device_id) {
    if (active && device != 0 && device_id == device) active->replace_lost_device();
}

}  // namespace ag::host
