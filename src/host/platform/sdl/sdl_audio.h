// SPDX-License-Identifier: MIT
// The machine's audio device on the desktop: SDL2's audio output.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/machine/audio_out.h"

namespace ag::host {

struct AudioOptions {
    std::string device;  // SDL's name of the output device ("": the default)
    int volume = 100;    // 0..100, applied to what the device plays
};

std::unique_ptr<AudioDevice> make_sdl_audio(const AudioOptions& options = {});

// The names of the machine's output devices, as --audio-device takes them;
// empty with a reason when SDL's audio cannot start.
std::vector<std::string> sdl_audio_device_names(std::string& why);

// The window's event pump passes on SDL's news of a device that went away:
// when it is the one playing, the default device is opened in its place at
// the same rate and the show goes on in step (machine time counts what the
// devices took); with no device left it goes on silently on the wall clock.
void sdl_audio_device_removed(uint32_t device_id);
// SDL's id of the device playing (0: none).
uint32_t sdl_audio_device_id();

}  // namespace ag::host
