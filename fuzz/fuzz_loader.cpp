// SPDX-License-Identifier: MIT
// Arbitrary files through the module loader alone, fast enough to explore it,
// with the loader's promises checked as invariants (a broken one aborts, so
// libFuzzer keeps the input):
//   - preparing an image the check accepted never fails;
//   - preparing leaves the image byte-identical (what the check saw is what
//     the player reads);
//   - every pattern the order list names (a jump can reach any entry) has
//     64 complete rows inside the image: walked here independently of the
//     player, every offset read must lie inside the image;
//   - the sequencer's own row reader, run from the first pattern and from
//     an order the file picks, never meets the end of the image (its bound
//     is a second line of defence, never needed after the check);
//   - every sample view lies inside the image.
// The sanitizers see every byte the loader and the sample views touch.
// Mutations are structure-aware (s3m_mutator.h). No playback: fuzz_module
// plays what it loads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/module.h"
#include "music/sequencer.h"
#include "music/state.h"
#include "s3m_mutator.h"

namespace {

using namespace ag::music;

volatile uint32_t sink;

[[noreturn]] void broken(const char* what, std::size_t a = 0, std::size_t b = 0) {
    std::fprintf(stderr, "fuzz_loader: invariant broken: %s (%zu, %zu)\n", what, a, b);
    std::abort();
}

// Walks the 64 rows of the pattern whose data starts at `at` (behind its
// length word); every byte it reads must be inside the image.
void walk_rows(const std::vector<uint8_t>& image, std::size_t at, unsigned pattern) {
    uint32_t seen = 0;
    for (int r = 0; r < pattern_rows; ++r) {
        for (;;) {
            if (at >= image.size()) broken("a row of a named pattern runs past the end of the image", pattern, r);
            const uint8_t what = image[at++];
            if (what == 0) break;
            const std::size_t bytes = ((what & 0x20) ? 2 : 0) + ((what & 0x40) ? 1 : 0) + ((what & 0x80) ? 2 : 0);
            if (at + bytes > image.size()) broken("an entry of a named pattern runs past the end of the image", pattern, r);
            for (std::size_t i = 0; i < bytes; ++i) seen += image[at + i];
            at += bytes;
        }
    }
    sink = seen;
}

// The sequencer's row reader from order index `start` on, for `rows` rows.
void read_song(std::size_t size, uint32_t start, int rows) {
    if (!find_pattern(start)) broken("the order search found no pattern in a prepared module", start);
    for (int r = 0; r < rows; ++r) {
        read_row();
        if (song.rows_cut_short != 0) broken("the row reader met the end of a checked image", song.pattern_offset, r);
        if (song.pattern_offset != no_pattern_data && song.pattern_offset >= size)
            broken("the next row lies outside a checked image", song.pattern_offset, r);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> image(data, data + size);
    std::vector<std::string> warnings;
    if (!check_module(image.data(), image.size(), &warnings).empty()) return 0;
    const std::vector<uint8_t> checked = image;
    // Only what the loader touches is reset: the mixer's tables would cost
    // more than the whole load.
    reset_module();
    reset_sequencer();
    if (!prepare_module(image.data(), image.size())) broken("preparing failed after the check accepted the file");
    if (image != checked) broken("preparing changed the image");

    uint32_t seen = channel_count;
    for (const Channel& ch : channels) seen += ch.enabled + ch.right_side;

    // Every pattern the order list names, each once.
    const ModuleView& m = module_view;
    bool walked[256] = {};
    for (uint32_t i = 0; i < m.order_count; ++i) {
        const uint8_t p = image[s3m::orders + i];
        if (p == order_skip || p == order_end || walked[p]) continue;
        walked[p] = true;
        if (p >= m.pattern_count) continue;  // played as 64 empty rows
        const std::size_t parapointer = read_u16(image.data() + m.pattern_table + 2 * std::size_t{p});
        if (parapointer != 0) walk_rows(image, parapointer * 16 + 2, p);
    }

    // The order search from the start, from an index the file picks, from
    // the end marker's place and from past the list.
    const uint32_t starts[] = {0, image[0x1F], module_view.order_count, 255};
    for (uint32_t start : starts) {
        if (!find_pattern(start)) broken("the order search failed in a prepared module", start);
        // The pattern found lies inside the image: its first row byte is there.
        if (song.pattern_offset != no_pattern_data) seen += image.at(song.pattern_offset);
        seen += song.next_order;
    }

    // The sequencer reads rows (with their jumps, breaks and loops): a
    // pattern's worth from the start and half of one from the order the file
    // picks (fuzz_module plays further; rows cost most of this target's time).
    read_song(image.size(), 0, pattern_rows);
    read_song(image.size(), image[0x1F], pattern_rows / 2);
    if (image != checked) broken("reading rows changed the image");

    // Every sample view: its first and its last readable byte.
    for (unsigned k = 0; k < module_view.instrument_count; ++k) {
        const InstrumentSample s = instrument_sample(static_cast<uint8_t>(k));
        if (s.limit) {
            if (s.data < image.data() || s.data + s.limit > image.data() + image.size())
                broken("a sample view reaches outside the image", k, s.limit);
            seen += s.data[0] + s.data[s.limit - 1];
        }
        seen += s.length + s.loop_begin + s.loop_end + s.volume + c2spd_table[k];
    }
    sink = seen + static_cast<uint32_t>(warnings.size());
    return 0;
}
