// SPDX-License-Identifier: MIT
// Arbitrary files as the music module: the loader's checks (as afterglow-play
// makes them) must refuse every image that a later read would leave, and an
// image they accept must load and play a bounded stretch through the software
// mixer (mono or stereo at any rate index) or through the Gravis Ultrasound
// back end and its virtual card. Bytes 0x1D, 0x1E and 0x1F, which the player
// never reads, pick the output: bit 0 of 0x1D stereo, bit 1 the Ultrasound,
// bits 2..3 the playing time (1 to 4 seconds, so that speeds above 1 reach
// rows far into the song); 0x1E the rate index; 0x1F the order a jump in the
// middle goes to. Invariants (a broken one aborts): loading and playing leave
// the image byte-identical, and the row reader never meets the image's end.
// Mutations are structure-aware (s3m_mutator.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/cards/gus_card.h"
#include "host/dos/dos.h"
#include "host/machine/audio_out.h"
#include "host/machine/timer.h"
#include "music/gus_backend.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sb_backend.h"
#include "music/state.h"
#include "runtime/timeline.h"
#include "s3m_mutator.h"

namespace {

using namespace ag;
using namespace ag::music;

// The Ultrasound uploads every sample with its tail; large uploads only slow
// the fuzzer down without reaching new code.
constexpr uint64_t max_upload = 256 * 1024;

uint64_t upload_bytes(const std::vector<uint8_t>& image) {
    uint64_t total = 0;
    const unsigned orders = read_u16(image.data() + s3m::ord_num);
    const unsigned instruments = read_u16(image.data() + s3m::ins_num);
    for (unsigned k = 0; k < instruments; ++k) {
        std::size_t header = std::size_t{read_u16(image.data() + s3m::orders + orders + 2 * k)} * 16;
        total += (read_u32(image.data() + header + s3m::ins_length) & 0xFFFF) + sample_tail;
    }
    return total;
}

// Seconds of playing the input asks for.
int seconds(const std::vector<uint8_t>& image) { return 1 + ((image[0x1D] >> 2) & 3); }

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "fuzz_module: invariant broken: %s\n", what);
    std::abort();
}

void play_on_ultrasound(std::vector<uint8_t>& image) {
    std::string why;
    host::set_virtual_time(1, 2, 1);
    host::start_virtual_audio("", why);
    host::attach_gus(0x240, 11);
    install_ultrasound_backend();
    if (!player_init(device_ultrasound, 6, 11, 0x240)) return;
    if (!player_load_module(image.data(), image.size())) return;
    host::set_timer_divisor(tick_divisor);
    player_start();
    // The card's timer runs the sequencer; the host's ticks come 30 a second.
    const int ticks = 30 * seconds(image) + 15;
    for (int tick = 0; tick < ticks; ++tick) {
        host::advance_audio_one_tick();
        if (tick == ticks / 2) player_set_order(image[0x1F]);
    }
    (void)player_get_position();
    player_stop();
}

void play_on_software_mixer(std::vector<uint8_t>& image) {
    PlayerArgs args;
    const bool stereo = image[0x1D] & 1;
    args.device = static_cast<uint8_t>(device_sound_blaster_pro | (stereo ? device_stereo_bit : 0));
    args.rate_index = static_cast<uint8_t>(image[0x1E] % output_rate_count);
    if (!player_call(fn_init, args).ok) return;
    args.module = image.data();
    args.module_size = image.size();
    if (!player_call(fn_load_module, args).ok) return;
    player_call(fn_start);
    // The asked seconds of output, polled 30 times a second, as
    // afterglow-play plays it.
    const uint32_t byte_rate = output_rate_table[args.rate_index];
    const uint64_t polls = 30 * static_cast<uint64_t>(seconds(image));
    for (uint64_t poll = 1; poll <= polls; ++poll) {
        software_output().set_play_position(static_cast<uint32_t>(poll * byte_rate / 30 % ring_size));
        player_call(fn_poll);
        if (poll == polls / 2) {
            args.order = image[0x1F];
            player_call(fn_set_order, args);
        }
    }
    (void)player_call(fn_get_position);
    player_call(fn_stop);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> image(data, data + size);
    if (!check_module(image.data(), image.size()).empty()) return 0;
    host::reset_host();
    reset_music();
    reset_sb_backend();
    reset_gus_backend();
    const std::vector<uint8_t> checked = image;
    if ((image[0x1D] & 2) && upload_bytes(image) <= max_upload)
        play_on_ultrasound(image);
    else
        play_on_software_mixer(image);
    if (image != checked) broken("loading or playing changed the image");
    if (song.rows_cut_short != 0) broken("the row reader met the end of a checked image");
    host::reset_host();
    return 0;
}
