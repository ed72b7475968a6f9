// SPDX-License-Identifier: MIT
// Tables of the runtime and the scene script.
#include "capture/png.h"
#include "inspect/inspect.h"
#include "runtime/screen.h"
#include "script/palettes.h"

#include <vector>

namespace ag {
namespace {

// Each of the two outputs is written only when its path was given, so --raw and --png can be asked
// for together; the first failed write returns 1, otherwise 0.
int dump_decay(const InspectArgs& a) {
    if (!a.raw.empty() && !write_file(a.raw, decay_table, 256)) return 1;
    if (!a.png.empty()) {
        // A 256x256 plot of the curve.
        std::vector<uint8_t> img(256 * 256, 0);
        // Entry i lights one pixel in column i, at row 255 minus its value, so larger values sit
        // higher: an entry of 200 at index 10 lights row 55 of column 10; write_stretched_png then
        // spreads the 0 and 255 of the image over the full grey range.
        for (int i = 0; i < 256; ++i) img[(255 - decay_table[i]) * 256 + i] = 255;
        if (!write_stretched_png(a.png, img.data(), 256, 256)) return 1;
    }
    return 0;
}

int dump_palette(const InspectArgs& a, const Palette& p) {
    if (!a.raw.empty() && !write_file(a.raw, p.data(), p.size())) return 1;
    if (!a.png.empty()) {
        // A strip: 256 columns of 2 pixels, 32 rows.
        std::vector<uint8_t> idx(512 * 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 512; ++x) idx[y * 512 + x] = static_cast<uint8_t>(x / 2);
        if (!capture::write_png_indexed(a.png, idx.data(), 512, 32, p.data())) return 1;
    }
    return 0;
}

}  // namespace

AG_INSPECT("decay_table", "the 256-byte fade table (png: its curve)", dump_decay);
AG_INSPECT("rose_palette", "768 bytes, components 0..63 (png: a strip)",
           [](const InspectArgs& a) { return dump_palette(a, rose_palette); });
AG_INSPECT("fire_palette", "768 bytes, components 0..63 (png: a strip)",
           [](const InspectArgs& a) { return dump_palette(a, fire_palette); });
AG_INSPECT("steel_palette", "768 bytes, components 0..63 (png: a strip)",
           [](const InspectArgs& a) { return dump_palette(a, steel_palette); });

}  // namespace ag
