// SPDX-License-Identifier: MIT
#include "music/mixer.h"

#include <algorithm>
#include <cstring>

#include "host/dos/dos.h"
#include "music/sequencer.h"
#include "music/state.h"
#include "host/machine/state_registry.h"

namespace ag::music {

// Picked by player.rate_index; set_mix_rate_from_index holds the index to the last entry.
const uint16_t output_rate_table[output_rate_count] = {10000, 12048, 14085, 16129, 17857, 20000,
                                                       22222, 23809, 26316, 27778, 30303, 32258,
                                                       34482, 35714, 38461, 40000, 41667, 43478};

namespace {
// Stand-ins used before player_init takes the real blocks (tests, tools).
int16_t standin_mix_buffer[ring_size];
int16_t standin_volume_table[65][256];
uint8_t standin_ring[ring_size];

// Sums outside 0..2047 saturate. Inside that range, clip_table, which depends on the
// amplification, maps each sum to an output byte.
uint8_t clip(int32_t sum) {
    if (sum < 0) return 0;
    if (sum > 2047) return 255;
    return clip_table[sum];
}
}  // namespace

int16_t* mix_buffer = standin_mix_buffer;
int16_t (*volume_table)[256] = standin_volume_table;
uint8_t clip_table[2048];
uint8_t* dma_ring = standin_ring;
uint32_t ring_filled_to = 0;

void set_mix_rate_from_index() {
    // An index past the table takes the last rate, 43478.
    uint16_t rate = output_rate_table[std::min<int>(player.rate_index, output_rate_count - 1)];
    // Stereo halves the frame rate because each frame fills two ring bytes: index 5 gives 20000,
    // or 10000 in stereo.
    player.mix_rate = player.stereo ? rate / 2 : rate;
}

bool alloc_mixing_area() {
    uint8_t* block = host::alloc_block(mixing_area_size, host::MemoryKind::extended);
    if (!block) return false;
    // Up to the next multiple of 512 (by 1 to 512 bytes).
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    // Always moves forward by 1 to 512 bytes, so a block that is already aligned still moves a
    // full 512.
    uint8_t* start = block + (512 - (address & 511));
    mix_buffer = reinterpret_cast<int16_t*>(start);
    // The volume rows start 0x2000 bytes after the mix buffer.
    volume_table = reinterpret_cast<int16_t(*)[256]>(start + 0x2000);
    return true;
}

bool alloc_ring() {
    uint8_t* block = host::alloc_block(ring_block_size, host::MemoryKind::conventional);
    if (!block) return false;
    // The ring must not cross a 64 KB boundary.
    uintptr_t low = reinterpret_cast<uintptr_t>(block) & 0xFFFF;
    // When the block starts above 0xF000 within its 64 KB page, the ring is placed one ring length
    // further on.
    dma_ring = block + (low > 0xF000 ? ring_size : 0);
    // 0x80 is the byte the mixer reads as silence, so a fresh ring plays quiet.
    std::memset(dma_ring, 0x80, ring_size);
    ring_filled_to = 0;
    return true;
}

void build_mixer_tables() {
    for (int v = 0; v <= 64; ++v)
        for (int s = 0; s < 256; ++s) volume_table[v][s] = static_cast<int16_t>((s - 128) * v / 64);
    int a = player.amplification & 0x7F;
    // Takes the amplification's low 7 bits, held to at least 16 so the window w never exceeds
    // 2048.
    if (a < 16) a = 16;
    const int w = 32768 / a;
    const int lo = (2048 - w) / 2;
    // A window of w sums centred on 1024 maps linearly onto 0..255. Amplification 32 gives w 1024,
    // lo 512 and hi 1536, so sum 1024 becomes 128.
    const int hi = lo + w;
    for (int j = 0; j < 2048; ++j) {
        if (j < lo)
            clip_table[j] = 0;
        else if (j >= hi)
            clip_table[j] = 255;
        else
            clip_table[j] = static_cast<uint8_t>((j - lo) * 256 / w);
    }
}

void sb_set_step(int channel, uint32_t period) {
    Channel& ch = channels[channel];
    // A zero mix rate or a zero period is replaced by 1 to avoid dividing by zero.
    const uint32_t rate = player.mix_rate ? player.mix_rate : 1;
    const uint32_t f = 14317456u / (period ? period : 1);
    ch.sample_step = f / rate;
    // The step is f / rate in 32.32 fixed point. Period 428 gives f 33452, and at 22222 Hz the
    // step is 1 with a fraction of 11230/22222 of 2^32.
    ch.sample_step_fraction = static_cast<uint32_t>((uint64_t{f % rate} << 32) / rate);
}

namespace {

// One channel over n <= 1024 frames. Each step reads the byte at the
// position, adds its volume-scaled value to the output word, then advances
// by the 32.32 step. Bytes beyond the sample's readable limit are silence.
// Returns false when the sample has ended.
template <int Stride>
bool channel_run(Channel& ch, int16_t* out, uint32_t n, const int16_t* row) {
    // A nonzero loop_end marks a looped sample; otherwise the sample plays to its length.
    const uint32_t end = ch.loop_end != 0 ? ch.loop_end : ch.sample_length;
    const uint8_t* data = ch.sample_data;
    const uint64_t limit = ch.sample_limit;
    const uint64_t step = (uint64_t{ch.sample_step} << 32) | ch.sample_step_fraction;
    uint64_t pos = (uint64_t{ch.position} << 32) | ch.position_fraction;
    bool ended = false;
    while (n != 0) {
        uint32_t m = n;
        // A step with only a fraction moves at most n bytes, so the piece is not limited.
        if (ch.sample_step != 0) {
            // Frames until the position passes end + 128.
            int64_t q = (int64_t{end} - static_cast<int64_t>(pos >> 32) + 128) / ch.sample_step;
            if (q <= 0) {
                ended = true;
                break;
            }
            if (q < m) m = static_cast<uint32_t>(q);
        }
        // The furthest byte that m steps can reach, counting one extra byte per step for the
        // fraction's carry. Within the limit, the loop without checks is used.
        const uint64_t reach = (pos >> 32) + uint64_t{m} * (uint64_t{ch.sample_step} + 1);
        if (reach <= limit) {
            for (uint32_t i = 0; i < m; ++i) {
                out[i * Stride] = static_cast<int16_t>(out[i * Stride] + row[data[pos >> 32]]);
                pos += step;
            }
        } else {
            for (uint32_t i = 0; i < m; ++i) {
                const uint64_t at = pos >> 32;
                // Near the limit every read is checked, and reads past the limit give 0x80.
                const uint8_t byte = at < limit ? data[at] : 0x80;
                out[i * Stride] = static_cast<int16_t>(out[i * Stride] + row[byte]);
                pos += step;
            }
        }
        out += m * Stride;
        n -= m;
        uint32_t position = static_cast<uint32_t>(pos >> 32);
        if (position < end) continue;
        // Without a loop, or with an empty or reversed loop, reaching the end ends the sample.
        if (ch.loop_end == 0 || ch.loop_begin >= ch.loop_end) {
            ended = true;
            break;
        }
        // Folds the overshoot back into the loop and keeps the fraction: with begin 100 and end
        // 200, position 230 becomes 130.
        position = ch.loop_begin + (position - ch.loop_begin) % (end - ch.loop_begin);
        pos = (uint64_t{position} << 32) | (pos & 0xFFFFFFFFu);
    }
    // The position is written back even when the sample has ended.
    ch.position = static_cast<uint32_t>(pos >> 32);
    ch.position_fraction = static_cast<uint32_t>(pos);
    return !ended;
}

// Mixes k frames at frame f of the stretch for every channel.
void mix_piece(uint32_t f, uint32_t k) {
    const bool stereo = player.stereo;
    for (int c = 0; c < channel_count; ++c) {
        Channel& ch = channels[c];
        // Channels that are inactive or disabled are marked inactive and mixed no further.
        if (!(ch.active && ch.enabled)) {
            ch.active = false;
            continue;
        }
        // The channel volume is held to 64 and scaled by the global volume: volume 48 at global 32
        // gives row 24. The row is held to 64 again for a global volume above 64.
        unsigned v = std::min<unsigned>(ch.volume, 64) * player.global_volume / 64;
        const int16_t* row = volume_table[std::min(v, 64u)];
        // In stereo the buffer interleaves left and right words, and each channel mixes into one
        // side only.
        int16_t* out = stereo ? mix_buffer + 2 * f + (ch.right_side ? 1 : 0) : mix_buffer + f;
        uint32_t left = k;
        while (left != 0) {
            // channel_run is given at most mix_run_frames frames at a time.
            uint32_t n = std::min(left, mix_run_frames);
            bool going = stereo ? channel_run<2>(ch, out, n, row) : channel_run<1>(ch, out, n, row);
            // An ended sample stops the channel, and its remaining frames are left as they are.
            if (!going) {
                ch.active = false;
                break;
            }
            out += stereo ? 2 * n : n;
            left -= n;
        }
    }
}

}  // namespace

void mix_stretch(uint32_t offset, uint32_t bytes) {
    // An offset past the ring does nothing, and a length that runs past the ring end is cut there.
    if (offset >= ring_size) return;
    bytes = std::min(bytes, ring_size - offset);
    const bool stereo = player.stereo;
    const uint32_t frames = stereo ? bytes / 2 : bytes;
    // Every word of the stretch starts at mix_bias, the sum that a silent mix leaves.
    std::fill(mix_buffer, mix_buffer + bytes, mix_bias);

    // The frames left in the current tick are mixed first; each later tick runs the sequencer
    // before its own frames.
    uint32_t done = std::min(frames, song.samples_until_tick);
    uint32_t last = done;
    if (done != 0) mix_piece(0, done);
    while (done < frames) {
        sequencer_tick();
        uint32_t k = std::min(frames - done, song.samples_until_tick);
        if (k == 0) {  // a tick of no samples (only from a forged snapshot) would never end
            last = 0;
            break;
        }
        mix_piece(done, k);
        done += k;
        last = k;
    }
    // The latest tick reloaded samples_until_tick, so only the frames taken from that tick are
    // subtracted. When no tick ran, all frames came from the current one.
    song.samples_until_tick -= last;

    uint8_t* ring = dma_ring + offset;
    if (!stereo) {
        for (uint32_t i = 0; i < bytes; ++i) ring[i] = clip(mix_buffer[i]);
    } else {
        for (uint32_t i = 0; i + 1 < bytes; i += 2) {
            const int32_t l = mix_buffer[i] - mix_bias;
            const int32_t r = mix_buffer[i + 1] - mix_bias;
            // Each side gets 5/4 of its own sum plus half of the other side's: left 100 and right
            // 0 above the bias give 125 and 50.
            ring[i] = clip(mix_bias + ((5 * l + 2 * r) >> 2));
            ring[i + 1] = clip(mix_bias + ((5 * r + 2 * l) >> 2));
        }
    }
}

void refill_ring(uint32_t play_position) {
    // The play position, aligned down to 4 bytes and wrapped at 0x1000.
    const uint32_t pos = play_position & 0x0FFC;
    // Nothing new has played, so nothing is mixed.
    if (pos == ring_filled_to) return;
    const uint32_t old = ring_filled_to;
    ring_filled_to = pos;
    if (pos > old) {
        mix_stretch(old, pos - old);
    } else {
        // After a wrap, the rest of the ring is mixed first and then its start up to the position:
        // going from 3000 to 200 mixes 3000 to the end, then 0 to 200.
        mix_stretch(old, ring_size - old);
        if (pos != 0) mix_stretch(0, pos);
    }
}

bool MixerBackend::init() {
    card_prepare();
    set_mix_rate_from_index();
    // A failed allocation returns false before card_init runs.
    if (!alloc_mixing_area()) return false;
    if (!alloc_ring()) return false;
    build_mixer_tables();
    build_step_code();
    return card_init();
}

void MixerBackend::start() {
    // The whole ring is mixed ahead before the card starts, and both positions go back to 0 so the
    // first refill continues from the ring's start.
    mix_stretch(0, ring_size);
    ring_filled_to = 0;
    play_position_ = 0;
    card_start();
}

MixerBackend& software_output() {
    static MixerBackend output;
    return output;
}

void reset_mixer() {
    mix_buffer = standin_mix_buffer;
    volume_table = standin_volume_table;
    dma_ring = standin_ring;
    std::memset(standin_mix_buffer, 0, sizeof standin_mix_buffer);
    std::memset(standin_ring, 0x80, sizeof standin_ring);
    ring_filled_to = 0;
    software_output().set_play_position(0);
    build_mixer_tables();
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration mixer_state{StateEntry{
    .order = 353,
    .name = "music_mixer",
    .reset = reset_mixer,
    .transfer =
        [](StateIo& io) {
            // What mix_stretch touches through them: a whole ring's sums,
            // the 65 volume rows, a whole ring's bytes.
            io.writable_ptr(mix_buffer, sizeof(int16_t) * ring_size);
            io.ptr(volume_table, sizeof standin_volume_table);
            io.writable_ptr(dma_ring, ring_size);
            // A restored ring position of ring_size or more is refused under the name "ring
            // position".
            io.checked(ring_filled_to, [](uint32_t v) { return v < ring_size; }, "ring position");
        },
    .memory =
        [](std::vector<MemoryRange>& out) {
            out.push_back(MemoryRange{clip_table, sizeof clip_table});
            out.push_back(MemoryRange{reinterpret_cast<uint8_t*>(standin_mix_buffer), sizeof standin_mix_buffer});
            out.push_back(MemoryRange{reinterpret_cast<uint8_t*>(standin_volume_table), sizeof standin_volume_table});
            out.push_back(MemoryRange{standin_ring, sizeof standin_ring});
        },
}};

}  // namespace

}  // namespace ag::music
