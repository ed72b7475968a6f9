// SPDX-License-Identifier: MIT
// The software mixer's speed: output frames per second with eight active
// channels (mono and stereo), and a whole module rendered to memory.
#include <benchmark/benchmark.h>

#include <vector>

#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "tests/music/s3m_writer.h"

#if __has_include("assets/module.s3m")
#include "embedded_data.h"
// Defined only when the asset exists; module_image then uses the embedded module instead of a
// generated one.
#define AG_HAVE_EMBEDDED_MODULE 1
#endif

namespace {

using namespace ag::music;

// Channels get a length and loop end of 8000 but a sample limit covering all 8512 bytes.
std::vector<uint8_t> bench_sample(8000 + 512);

// Eight looping channels at different pitches, full volume, no tick due.
void eight_channels(bool stereo) {
    reset_music();
    player.stereo = stereo;
    // Stereo mixes at half the mono rate, matching the halved frame count per ring reported below.
    player.mix_rate = stereo ? 11111 : 22222;
    // The mixer tables are built only after the rate and stereo mode are set.
    build_mixer_tables();
    // Each byte is 128 + 100·((i·37) mod 61)/61 − 50: i = 0 gives 78 and i = 1 gives 37·100/61 =
    // 60, so 138.
    for (std::size_t i = 0; i < bench_sample.size(); ++i)
        bench_sample[i] = static_cast<uint8_t>(128 + 100 * ((i * 37) % 61) / 61 - 50);
    channel_count = 8;
    const uint32_t periods[8] = {1712, 1524, 1356, 1140, 1016, 856, 678, 508};
    for (int c = 0; c < 8; ++c) {
        Channel& ch = channels[c];
        ch.enabled = ch.active = true;
        // Odd channels go to the right side and even channels to the left.
        ch.right_side = (c & 1) != 0;
        ch.volume = 64;
        ch.sample_data = bench_sample.data();
        ch.sample_limit = static_cast<uint32_t>(bench_sample.size());
        ch.sample_length = 8000;
        ch.loop_begin = 1000;
        ch.loop_end = 8000;
        sb_set_step(c, periods[c]);
    }
    song.samples_per_tick = song.samples_until_tick = 0xFFFFFFFFu;
}

void BM_MixEightChannels(benchmark::State& state) {
    const bool stereo = state.range(0) != 0;
    eight_channels(stereo);
    for (auto _ : state) {
        // The counter is refilled before every mix, so each iteration starts from the same count.
        song.samples_until_tick = 0xFFFFFFFFu;
        mix_stretch(0, ring_size);
        benchmark::DoNotOptimize(dma_ring[17]);
    }
    // A stereo frame takes two ring bytes: a ring of 4096 would count 2048 stereo frames or 4096
    // mono ones.
    const int64_t frames = stereo ? ring_size / 2 : ring_size;
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetLabel(stereo ? "stereo, items = output frames" : "mono, items = output frames");
    // The music state is reset so later benchmarks do not inherit the eight channels.
    reset_music();
}
BENCHMARK(BM_MixEightChannels)->Arg(0)->Arg(1);

std::vector<uint8_t> module_image() {
#ifdef AG_HAVE_EMBEDDED_MODULE
    return std::vector<uint8_t>(ag::embedded::module, ag::embedded::module + ag::embedded::module_size);
#else
    ag::test::S3mModule m;
    m.instruments.resize(4);
    // Four instruments of 3000, 4000, 5000 and 6000 bytes, each filled with one constant byte
    // value.
    for (int k = 0; k < 4; ++k) m.instruments[k].data.assign(3000 + 1000 * k, static_cast<uint8_t>(0x60 + 0x20 * k));
    for (int r = 0; r < 64; ++r)
        for (uint8_t c = 0; c < 4; ++c)
            m.patterns[0].rows[r].push_back({c, 0x30 + (r + 3 * c) % 12 + 0x10 * (c % 3), static_cast<uint8_t>(c + 1), 48, 0, 0});
    return ag::test::write_s3m(m);
#endif
}

// Sixty seconds of the module at 22222 Hz mono through the player: start,
// then the ring refilled stretch by stretch as the polls would.
void BM_RenderModuleSixtySeconds(benchmark::State& state) {
    const std::vector<uint8_t> original = module_image();
    std::vector<uint8_t> image;
    std::vector<uint8_t> out(60 * 22222);
    for (auto _ : state) {
        state.PauseTiming();
        reset_music();
        // The image is refilled from the original while timing is paused, so every iteration loads
        // an identical image.
        image = original;
        state.ResumeTiming();
        // Initialisation, loading and start run in that order before any poll.
        PlayerArgs args;
        args.device = device_sound_blaster_pro;
        player_call(fn_init, args);
        args.module = image.data();
        args.module_size = image.size();
        player_call(fn_load_module, args);
        player_call(fn_start);
        for (std::size_t done = 0; done < out.size();) {
            // 740 & ~3 stays 740. The 1,333,320-byte output takes 1801 chunks of 740 and a last
            // one of 580.
            std::size_t n = std::min<std::size_t>(740 & ~3u, out.size() - done);
            for (std::size_t i = 0; i < n; ++i) out[done + i] = dma_ring[(done + i) % ring_size];
            done += n;
            // The play position is advanced past the bytes just copied before the poll, so the
            // player refills the ring up to there.
            software_output().set_play_position(static_cast<uint32_t>(done % ring_size));
            player_call(fn_poll);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(out.size()));
    state.SetLabel("items = output bytes; 60 s of music per iteration");
    reset_music();
}
BENCHMARK(BM_RenderModuleSixtySeconds)->Unit(benchmark::kMillisecond);

}  // namespace
