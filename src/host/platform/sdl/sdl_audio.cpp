// SPDX-License-Identifier: MIT
// The machine's audio device through SDL2. The callback runs on SDL's audio
// thread and advances the virtual sound card with interrupts held off.
#include <SDL.h>

#include "host/machine/audio_out.h"
#include "host/platform/sdl/sdl_audio.h"

namespace ag::host {

namespace {

SDL_AudioDeviceID device = 0;
uint32_t device_rate = 0;

void audio_callback(void*, Uint8* stream, int len) {
    render_cards(reinterpret_cast<int16_t*>(stream), static_cast<std::size_t>(len) / 4, device_rate);
}

class SdlAudio final : public AudioDevice {
public:
    bool open(uint32_t wanted_rate, uint32_t& rate, std::string& why) override;
    void close() override;
};

bool SdlAudio::open(uint32_t wanted_rate, uint32_t& rate, std::string& why) {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = static_cast<int>(wanted_rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = audio_callback;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    device_rate = static_cast<uint32_t>(have.freq);
    rate = device_rate;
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
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

std::unique_ptr<AudioDevice> make_sdl_audio() { return std::make_unique<SdlAudio>(); }

}  // namespace ag::host
