// SPDX-License-Identifier: MIT
// The machine's audio device through SDL2. The callback runs on SDL's audio
// thread and advances the virtual sound card with interrupts held off. The
// viewer may pick the device and the volume; a device that goes away (a
// headset unplugged) is replaced by the default one.
#include <SDL.h>
#include <atomic>

#include "host/machine/audio_out.h"
#include "host/platform/sdl/sdl_audio.h"

namespace ag::host {

namespace {

SDL_AudioDeviceID device = 0;
uint32_t device_rate = 0;
uint32_t buffer_frames = 0;
std::atomic<int> volume{100};
std::atomic<bool> paused{false};

// The cards' output as far as the machine's ticks allow; silence (an
// underrun) beyond that; then the viewer's volume. While the show is paused
// the callback gives silence itself rather than pausing SDL's device, so
// that every frame the device plays has passed through the feed's count.
void audio_callback(void*, Uint8* stream, int len) {
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const std::size_t frames = static_cast<std::size_t>(len) / 4;
    if (paused.load()) {
        feed_pause_silence(samples, frames);
        return;
    }
    feed_cards_or_silence(samples, frames, device_rate);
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
    buffer_frames = have.samples;
    return id;
}

class SdlAudio final : public AudioDevice {
public:
    explicit SdlAudio(const AudioOptions& o) : options_(o) {}
    bool open(uint32_t wanted_rate, uint32_t& rate, std::string& why) override;
    void close() override;
    // What the device has taken is heard one device buffer later.
    double frames_ahead() override { return buffer_frames; }
    void pause(bool p) override { paused.store(p); }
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

bool SdlAudio::open(uint32_t wanted_rate, uint32_t& rate, std::string& why) {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return false;
    }
    volume.store(options_.volume < 0 ? 0 : (options_.volume > 100 ? 100 : options_.volume));
    paused.store(false);
    device = open_device(options_.device.empty() ? nullptr : options_.device.c_str(), wanted_rate, true, why);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    rate = device_rate;
    active = this;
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
    active = nullptr;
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
