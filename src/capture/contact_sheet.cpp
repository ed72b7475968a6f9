// SPDX-License-Identifier: MIT
#include "capture/contact_sheet.h"

#include <cstdio>
#include <cstring>

#include "capture/label_font.h"
#include "capture/png.h"
#include "runtime/timeline.h"

namespace ag::capture {

namespace {
// Keeps one scaled RGB frame for each phase from first_phase to last_phase and lays them out as a
// grid of labelled cells. offer_frame is fed frames in rising tick order; next_ marks the first
// phase still waiting, and a frame is kept once its tick reaches that phase's middle tick while
// still inside the phase. compose paints the background, copies each kept frame or a black block,
// labels every cell, and names the show in the spare cell after the last phase; write_png encodes
// the composed sheet.
constexpr int phases_on_sheet = ContactSheet::last_phase - ContactSheet::first_phase + 1;
// Ceiling division: for instance 7 phases in 3 columns take (7 + 2) / 3 = 3 rows.
constexpr int sheet_rows = (phases_on_sheet + ContactSheet::columns - 1) / ContactSheet::columns;
constexpr uint8_t sheet_background[3] = {18, 18, 22};
constexpr uint8_t label_colour[3] = {225, 225, 225};
constexpr uint8_t title_colour[3] = {150, 150, 160};

// A phase ends one tick before the next phase's start; the last phase runs to show_end_tick.
uint32_t phase_last_tick(int phase) {
    return phase < ContactSheet::last_phase ? phase_start_table[phase] - 1 : show_end_tick;
}
}  // namespace

ContactSheet::ContactSheet()
    : scaler_(1), frames_(static_cast<std::size_t>(phases_on_sheet)),
      ticks_(static_cast<std::size_t>(phases_on_sheet), 0) {}

// Middle of the phase, rounded down: a phase spanning ticks 100 to 199 is captured at (100 + 199)
// / 2 = 149.
uint32_t ContactSheet::capture_tick(int phase) {
    uint32_t first = phase_start_table[phase - 1];
    if (first < 1) first = 1;  // phase 1 starts with the first tick
    return (first + phase_last_tick(phase)) / 2;
}

// Ticks must arrive in rising order, since a phase once passed is never revisited; a jump in ticks
// can skip several phases in one call, keeping the frame only for the phase it lands in.
void ContactSheet::offer_frame(uint32_t tick, const uint8_t* pixels, const uint8_t* palette) {
    while (next_ < frames_.size()) {
        int phase = first_phase + static_cast<int>(next_);
        if (tick < capture_tick(phase)) return;
        if (tick <= phase_last_tick(phase)) {
            std::vector<uint8_t>& f = frames_[next_];
            f.resize(scaler_.rgb_bytes());
            scaler_.scale_frame(pixels, palette, f.data());
            ticks_[next_] = tick;
        }
        // A frame past the phase's end leaves that phase without a picture.
        ++next_;
    }
}

bool ContactSheet::has_frame(int phase) const {
    // An empty vector means no frame was kept; phase must lie between first_phase and last_phase.
    return !frames_[static_cast<std::size_t>(phase - first_phase)].empty();
}

uint32_t ContactSheet::frame_tick(int phase) const { return ticks_[static_cast<std::size_t>(phase - first_phase)]; }

int ContactSheet::width() const { return columns * cell_width + (columns + 1) * gap; }
int ContactSheet::height() const { return sheet_rows * (frame_height + label_height) + (sheet_rows + 1) * gap; }

std::vector<uint8_t> ContactSheet::compose() const {
    const int w = width(), h = height();
    std::vector<uint8_t> sheet(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < sheet.size(); i += 3) {
        sheet[i] = sheet_background[0];
        sheet[i + 1] = sheet_background[1];
        sheet[i + 2] = sheet_background[2];
    }
    const int label_size = 2;
    // Centres the scaled glyphs vertically in the strip under the frame.
    const int label_top = (label_height - label_glyph_height * label_size) / 2;
    // Runs one step past the last phase to reach the spare title cell.
    for (int n = 0; n <= phases_on_sheet; ++n) {
        int cx = gap + (n % columns) * (cell_width + gap);
        int cy = gap + (n / columns) * (frame_height + label_height + gap);
        if (n == phases_on_sheet) {
            // The spare cell at the end names the show.
            if (n / columns < sheet_rows) {
                draw_label(sheet.data(), w, h, cx + 8, cy + frame_height / 2 - 16, "afterglow by vuox", 2,
                           title_colour);
                draw_label(sheet.data(), w, h, cx + 8, cy + frame_height / 2 + 8, "one frame per phase", 2,
                           title_colour);
            }
            break;
        }
        const std::vector<uint8_t>& f = frames_[static_cast<std::size_t>(n)];
        for (int y = 0; y < frame_height; ++y) {
            uint8_t* dst = &sheet[(static_cast<std::size_t>(cy + y) * w + cx) * 3];
            if (f.empty()) {
                std::memset(dst, 0, cell_width * 3);
            } else {
                std::memcpy(dst, &f[static_cast<std::size_t>(y) * cell_width * 3], cell_width * 3);
            }
        }
        int phase = first_phase + n;
        char text[48];
        if (f.empty()) {
            std::snprintf(text, sizeof text, "phase %d  not reached", phase);
        } else {
            std::snprintf(text, sizeof text, "phase %d  tick %u", phase, static_cast<unsigned>(ticks_[static_cast<std::size_t>(n)]));
        }
        draw_label(sheet.data(), w, h, cx + 2, cy + frame_height + label_top, text, label_size, label_colour);
    }
    return sheet;
}

bool ContactSheet::write_png(const std::string& path) const {
    std::vector<uint8_t> sheet = compose();
    return write_png_rgb(path, sheet.data(), width(), height());
}

}  // namespace ag::capture
