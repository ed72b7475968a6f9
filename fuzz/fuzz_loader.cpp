// SPDX-License-Identifier: MIT
// Arbitrary files through the module loader alone, fast enough to explore it:
// the checks (with their warnings), the preparation in place, the channel map,
// the order search from several starts and every instrument's sample fields.
// Whatever the checks accept must be read only inside the image; the
// sanitizers see every byte the loader and the sample views touch. No
// playback (fuzz_module plays what it loads).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/module.h"
#include "music/sequencer.h"
#include "music/state.h"

namespace {

using namespace ag::music;

volatile uint32_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> image(data, data + size);
    std::vector<std::string> warnings;
    if (!check_module(image.data(), image.size(), &warnings).empty()) return 0;
    // Only what the loader touches is reset: the mixer's tables would cost
    // more than the whole load.
    reset_module();
    reset_sequencer();
    if (!prepare_module(image.data(), image.size())) return 0;

    uint32_t seen = channel_count;
    for (const Channel& ch : channels) seen += ch.enabled + ch.right_side;

    // The order search from the start, from an index the file picks, from
    // the end marker's place and from past the list.
    const uint32_t starts[] = {0, image[0x1F], module_view.order_count, 255};
    for (uint32_t start : starts) {
        if (!find_pattern(start)) continue;
        // The pattern found lies inside the image: its first row byte is there.
        seen += image.at(song.pattern_offset) + song.next_order;
    }

    // Every sample view: its first and its last readable byte.
    for (unsigned k = 0; k < module_view.instrument_count; ++k) {
        const InstrumentSample s = instrument_sample(static_cast<uint8_t>(k));
        if (s.limit) seen += s.data[0] + s.data[s.limit - 1];
        seen += s.length + s.loop_begin + s.loop_end + s.volume + c2spd_table[k];
    }
    sink = seen + static_cast<uint32_t>(warnings.size());
    return 0;
}
