// SPDX-License-Identifier: MIT
// SDL's audio device as the machine's audio output: its callback, on SDL's
// audio thread, advances the attached card (here a Sound Blaster playing
// from its DMA ring).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/cards/sb_card.h"
#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/ports.h"
#include "host/platform/sdl/sdl_audio.h"

namespace ag::host {
namespace {

constexpr uint16_t base = 0x220;

TEST(SdlAudioTest, DeviceCallbackAdvancesTheCard) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    reset_host();
    set_audio_device(make_sdl_audio());
    attach_sound_blaster(SbModel::sound_blaster, base, 5);
    out8(base + 0x6, 1);
    out8(base + 0x6, 0);
    ASSERT_EQ(in8(base + 0xA), 0xAA);
    // DMA channel 1: auto-initialised reads of a 4 KB ring at 0x2F000.
    for (auto [port, value] : std::initializer_list<std::pair<uint16_t, uint8_t>>{
             {0x0A, 5}, {0x0B, 0x59}, {0x0C, 0}, {0x02, 0x00}, {0x02, 0xF0}, {0x83, 0x02},
             {0x03, 0xFF}, {0x03, 0x0F}, {0x0A, 1}})
        out8(port, value);
    // Speaker on, 22 kHz, block of 4 KB, auto-initialised output.
    for (uint8_t b : {0xD1, 0x40, 211, 0x48, 0xFF, 0x0F, 0x1C}) out8(base + 0xC, b);
    std::string why;
    if (!open_audio_device(why)) GTEST_SKIP() << "no audio device: " << why;
    // Wait (bounded) until the audio thread has moved the card.
    for (int i = 0; i < 400 && sound_blaster().status().bytes_played < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    close_audio_device();
    EXPECT_GE(sound_blaster().status().bytes_played, 1000u);
    set_audio_device(nullptr);
    reset_host();
}

}  // namespace
}  // namespace ag::host
