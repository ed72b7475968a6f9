// SPDX-License-Identifier: MIT
// SDL's audio device as the machine's audio output: its callback, on SDL's
// audio thread, advances the attached card (here a Sound Blaster playing
// from its DMA ring), at the viewer's volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/cards/sb_card.h"
#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/clock.h"
#include "host/machine/memory_map.h"
#include "host/machine/ports.h"
#include "host/machine/timer.h"
#include "host/platform/sdl/sdl_audio.h"

namespace ag::host {
namespace {

constexpr uint16_t base = 0x220;

// A Sound Blaster playing a ring of one constant byte, 0xC0 (a quarter of
// full scale up), at 22 kHz: speaker on, block of 4 KB, auto-initialised.
void play_constant_ring() {
    attach_sound_blaster(SbModel::sound_blaster, base, 5);
    out8(base + 0x6, 1);
    out8(base + 0x6, 0);
    ASSERT_EQ(in8(base + 0xA), 0xAA);
    uint8_t* ring = physical_pointer(0x2F000);
    ASSERT_NE(ring, nullptr);
    std::memset(ring, 0xC0, 4096);
    // DMA channel 1: auto-initialised reads of the 4 KB ring at 0x2F000.
    for (auto [port, value] : std::initializer_list<std::pair<uint16_t, uint8_t>>{
             {0x0A, 5}, {0x0B, 0x59}, {0x0C, 0}, {0x02, 0x00}, {0x02, 0xF0}, {0x83, 0x02},
             {0x03, 0xFF}, {0x03, 0x0F}, {0x0A, 1}})
        out8(port, value);
    for (uint8_t b : {0xD1, 0x40, 211, 0x48, 0xFF, 0x0F, 0x1C}) out8(base + 0xC, b);
    // The feed plays the card only while the timer runs, and at most a
    // margin past the last tick served.
    set_timer_divisor(39772);
}

TEST(SdlAudioTest, DeviceCallbackAdvancesTheCard) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    reset_host();
    set_audio_device(make_sdl_audio());
    play_constant_ring();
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

// SDL's disk driver for one test, which writes exactly what the device
// takes into `file`; the driver before it comes back afterwards.
struct DiskDriver {
    explicit DiskDriver(const char* name) : file(std::string(AG_BINARY_DIR) + "/" + name) {
        const char* b = std::getenv("SDL_AUDIODRIVER");
        before = b ? b : "";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);  // no need to wait in real time
    }
    ~DiskDriver() {
        set_audio_device(nullptr);
        if (before.empty())
            unsetenv("SDL_AUDIODRIVER");
        else
            setenv("SDL_AUDIODRIVER", before.c_str(), 1);
        unsetenv("SDL_DISKAUDIOFILE");
        std::remove(file.c_str());
        reset_host();
    }
    std::string file, before;
};

// The viewer's volume scales what the device plays.
TEST(SdlAudioTest, VolumeScalesWhatTheDevicePlays) {
    const DiskDriver disk("sdl_audio_test_disk.raw");
    const std::string& file = disk.file;
    for (int volume : {100, 50, 0}) {
        SCOPED_TRACE(volume);
        reset_host();
        AudioOptions o;
        o.volume = volume;
        set_audio_device(make_sdl_audio(o));
        play_constant_ring();
        std::string why;
        if (!open_audio_device(why)) GTEST_SKIP() << "no disk audio driver: " << why;
        for (int i = 0; i < 400 && audio_feed_frames() < 4000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        close_audio_device();
        std::ifstream f(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        int peak = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            peak = std::max(peak, std::abs(int{static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                                                  (static_cast<uint8_t>(bytes[i + 1]) << 8))}));
        ASSERT_GT(bytes.size(), 4000u * 4);
        EXPECT_EQ(peak, 16384 * volume / 100);
        set_audio_device(nullptr);
    }
}

// The device playing goes away (a headset unplugged). Through SDL's disk
// driver: the first time the default device takes its place at the same
// rate and goes on taking frames; the second time no device can be opened
// (its file cannot be created), and the show goes on silently on the wall
// clock from the moment machine time had reached, rather than standing still.
TEST(SdlAudioTest, LostDeviceIsReplacedOrTheShowGoesOnSilently) {
    const DiskDriver disk("sdl_audio_test_lost.raw");
    reset_host();
    set_audio_device(make_sdl_audio());
    play_constant_ring();
    std::string why;
    if (!open_audio_device(why)) GTEST_SKIP() << "no disk audio driver: " << why;
    const uint32_t rate = audio_device_rate();
    auto wait_for_taken = [](uint64_t frames) {
        for (int i = 0; i < 400 && audio_feed_position().taken < frames; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return audio_feed_position().taken;
    };
    ASSERT_GE(wait_for_taken(4000), 4000u);

    const uint32_t first = sdl_audio_device_id();
    ASSERT_NE(first, 0u);
    sdl_audio_device_removed(first);
    EXPECT_TRUE(audio_device_open());
    EXPECT_EQ(audio_device_rate(), rate);
    EXPECT_NE(sdl_audio_device_id(), 0u);
    const uint64_t taken = audio_feed_position().taken;
    EXPECT_GE(wait_for_taken(taken + 4000), taken + 4000) << "the replacement takes nothing";

    setenv("SDL_DISKAUDIOFILE", "/nonexistent-afterglow-dir/lost.raw", 1);
    const double reached = machine_seconds();
    sdl_audio_device_removed(sdl_audio_device_id());
    EXPECT_FALSE(audio_device_open());
    EXPECT_EQ(sdl_audio_device_id(), 0u);
    const double after = machine_seconds();
    EXPECT_GE(after, reached);
    EXPECT_LT(after, reached + 1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(machine_seconds(), after) << "machine time stands still without a device";
}

}  // namespace
}  // namespace ag::host
