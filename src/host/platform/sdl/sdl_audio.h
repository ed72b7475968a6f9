// SPDX-License-Identifier: MIT
// The machine's audio device on the desktop: SDL2's audio output.
#pragma once
#include <memory>

#include "host/machine/audio_out.h"

namespace ag::host {

std::unique_ptr<AudioDevice> make_sdl_audio();

}  // namespace ag::host
