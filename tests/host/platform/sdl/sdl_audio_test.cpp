// SPDX-License-Identifier: MIT
// SDL's audio device as the machine's audio output: the main thread's
// top-up advances the attached card (here a Sound Blaster playing from its
// DMA ring) into the device's queue, a lead ahead of the listener; the
// callback, on SDL's audio thread, plays the queue at the viewer's volume.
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

// SDL's device as the machine's, with the Sound Blaster of
// play_constant_ring attached, opened; false with the reason when SDL has
// no such device here (the test is skipped then).
bool open_device_playing_the_ring(std::string& why, const AudioOptions& options = {}) {
    set_audio_device(make_sdl_audio(options));
    play_constant_ring();
    return open_audio_device(why);
}

// Waits (bounded) until `done` holds.
template <typename F>
bool wait_until(F done) {
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

// The top-up feeds the card as far as the ticks allow (no tick served yet:
// the feed's margin), into the queue; the callback plays the queue and
// nothing else, so once it has played what was fed and the ticks have not
// come, it counts an underrun (and none before the sound started).
TEST(SdlAudioTest, TopUpFeedsTheQueueThatTheCallbackPlays) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    reset_host();
    std::string why;
    if (!open_device_playing_the_ring(why)) GTEST_SKIP() << "no audio device: " << why;
    EXPECT_GT(audio_device_lead(), 0.5);
    // The callback runs meanwhile: silence, not an underrun, before any feed.
    ASSERT_TRUE(wait_until([] { return audio_feed_position().taken > 0; }));
    EXPECT_EQ(audio_feed_underruns(), 0u);
    EXPECT_EQ(sound_blaster().status().bytes_played, 0u);

    top_up_audio_device();
    const uint64_t fed = audio_feed_frames();
    EXPECT_EQ(fed, static_cast<uint64_t>(feed_margin_seconds * audio_device_rate()));
    EXPECT_GE(sound_blaster().status().bytes_played, 1000u);
    EXPECT_GT(audio_feed_position().queued, 0u);
    EXPECT_LE(audio_feed_position().queued, fed);
    // The ticks allow no more.
    top_up_audio_device();
    EXPECT_EQ(audio_feed_frames(), fed);

    EXPECT_TRUE(wait_until([] { return audio_feed_position().queued == 0; })) << "the callback does not play the queue";
    EXPECT_TRUE(wait_until([] { return audio_feed_underruns() > 0; })) << "an empty queue after the start is no underrun";
    close_audio_device();
    set_audio_device(nullptr);
    reset_host();
}

// Pause: the callback plays silence and the queue waits, no underrun. A
// seek drops the queue; the device then plays silence until the new moment is
// fed, not counted as underruns either.
TEST(SdlAudioTest, PauseKeepsTheQueueAndASeekDropsIt) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    reset_host();
    std::string why;
    if (!open_device_playing_the_ring(why)) GTEST_SKIP() << "no audio device: " << why;
    set_machine_held(true);
    top_up_audio_device();
    EXPECT_EQ(audio_feed_frames(), 0u) << "fed while the machine stands still";
    set_machine_held(false);
    top_up_audio_device();
    set_machine_held(true);
    const AudioFeedPosition before = audio_feed_position();
    ASSERT_GT(before.queued, 0u);
    ASSERT_TRUE(wait_until([&] { return audio_feed_position().taken > before.taken + 4096; }));
    EXPECT_EQ(audio_feed_position().queued, before.queued) << "paused, the queue was played";
    EXPECT_EQ(audio_feed_underruns(), 0u);

    set_machine_seconds(10.0);
    EXPECT_EQ(audio_feed_position().queued, 0u);
    EXPECT_EQ(audio_feed_frames(), static_cast<uint64_t>(10 * audio_device_rate()));
    set_machine_held(false);
    const uint64_t taken = audio_feed_position().taken;
    ASSERT_TRUE(wait_until([&] { return audio_feed_position().taken > taken + 4096; }));
    EXPECT_EQ(audio_feed_underruns(), 0u);
    close_audio_device();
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
        std::string why;
        if (!open_device_playing_the_ring(why, o)) GTEST_SKIP() << "no disk audio driver: " << why;
        top_up_audio_device();
        ASSERT_GE(audio_feed_frames(), 4000u);
        ASSERT_TRUE(wait_until([] { return audio_feed_position().queued == 0; }));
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

// Esc: what the listener hears next fades to zero over the fade's frames and
// the rest of the queue is dropped, so the sound stops with the key; nothing
// is fed after it. The device is paused before the feed, so all of the card's
// output the device plays is what was queued at the key.
TEST(SdlAudioTest, EscFadesWhatIsHeardAndDropsTheQueue) {
    const DiskDriver disk("sdl_audio_test_esc.raw");
    reset_host();
    std::string why;
    if (!open_device_playing_the_ring(why)) GTEST_SKIP() << "no disk audio driver: " << why;
    pause_audio_device(true);
    top_up_audio_device();
    const uint64_t fed = audio_feed_frames();
    const uint64_t n = static_cast<uint64_t>(fade_out_seconds * audio_device_rate() + 0.5);
    ASSERT_GT(audio_feed_position().queued, 4 * n);
    fade_out_audio(true);
    EXPECT_EQ(audio_feed_position().queued, n);
    pause_audio_device(false);
    top_up_audio_device();
    EXPECT_EQ(audio_feed_frames(), fed) << "fed after Esc";
    ASSERT_TRUE(wait_until([] { return audio_feed_position().queued == 0; }));
    close_audio_device();

    std::ifstream f(disk.file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t sound = 0;
    int last = 0;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const int l = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        const int r = static_cast<int16_t>(static_cast<uint8_t>(bytes[i + 2]) | (static_cast<uint8_t>(bytes[i + 3]) << 8));
        if (l != 0 || r != 0) {
            ++sound;
            last = std::max(std::abs(l), std::abs(r));
        }
    }
    // The fade's frame i is the card's level times (n - 1 - i) / n: its last
    // frame is silence, the one before at most 1/n of full scale.
    EXPECT_GT(sound, 0u);
    EXPECT_LT(sound, n) << "more was played than the fade";
    EXPECT_LE(last, 32768 / static_cast<int>(n) + 1) << "the sound stops without fading";
}

// The frame loop serves a second of ticks, topping the queue up before and
// after each; then the main thread stalls for 400 ms. SDL's disk driver at
// its own pace (a buffer's time per buffer) plays on from the queue: no
// underrun, and the queue shrinks by what was played.
TEST(SdlAudioTest, AStallOfTheMainThreadCostsNothingHeard) {
    const DiskDriver disk("sdl_audio_test_stall.raw");
    unsetenv("SDL_DISKAUDIODELAY");
    reset_host();
    set_real_time();
    std::string why;
    if (!open_device_playing_the_ring(why)) GTEST_SKIP() << "no disk audio driver: " << why;
    for (int frame = 0; frame < 200 && timer_ticks_delivered() < 30; ++frame) service_timer();
    ASSERT_EQ(timer_ticks_delivered(), 30u);
    const AudioFeedPosition before = audio_feed_position();
    // A second of ticks and the feed's margin past them, less the device's
    // own buffer and what it has played meanwhile.
    EXPECT_GT(before.queued, static_cast<uint64_t>(0.8 * audio_device_rate()));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const AudioFeedPosition after = audio_feed_position();
    EXPECT_EQ(after.underruns, 0u);
    EXPECT_EQ(after.fed, before.fed);
    EXPECT_GT(after.taken - before.taken, static_cast<uint64_t>(0.2 * audio_device_rate())) << "the device stood still";
    EXPECT_EQ(before.queued - after.queued, after.taken - before.taken) << "played other than the queue";
    close_audio_device();
}

// The device playing goes away (a headset unplugged). Through SDL's disk
// driver: the first time the default device takes its place at the same
// rate and goes on taking frames; the second time no device can be opened
// (its file cannot be created), and the show goes on silently on the wall
// clock from the moment heard, rather than standing still.
TEST(SdlAudioTest, LostDeviceIsReplacedOrTheShowGoesOnSilently) {
    const DiskDriver disk("sdl_audio_test_lost.raw");
    reset_host();
    std::string why;
    if (!open_device_playing_the_ring(why)) GTEST_SKIP() << "no disk audio driver: " << why;
    const uint32_t rate = audio_device_rate();
    auto taken_reaches = [](uint64_t frames) {
        return wait_until([frames] { return audio_feed_position().taken >= frames; });
    };
    ASSERT_TRUE(taken_reaches(4000));

    const uint32_t first = sdl_audio_device_id();
    ASSERT_NE(first, 0u);
    sdl_audio_device_removed(first);
    EXPECT_TRUE(audio_device_open());
    EXPECT_EQ(audio_device_rate(), rate);
    EXPECT_NE(sdl_audio_device_id(), 0u);
    const uint64_t taken = audio_feed_position().taken;
    EXPECT_TRUE(taken_reaches(taken + 4000)) << "the replacement takes nothing";

    setenv("SDL_DISKAUDIOFILE", "/nonexistent-afterglow-dir/lost.raw", 1);
    const double reached = heard_seconds();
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
