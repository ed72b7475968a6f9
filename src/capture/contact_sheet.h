// SPDX-License-Identifier: MIT
// The contact sheet: one labelled frame from the middle of each phase.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "capture/frame_scaler.h"

namespace ag::capture {

// One frame from the middle of each running phase of the show (1..39), each
// scaled to 4:3 at size 1 (320x240) with a strip below it naming the phase and
// the tick it was taken at.
class ContactSheet {
public:
    static constexpr int first_phase = 1;
    static constexpr int last_phase = 39;
    static constexpr int columns = 8;
    static constexpr int cell_width = 320;
    static constexpr int frame_height = 240;
    static constexpr int label_height = 24;
    static constexpr int gap = 8;

    ContactSheet();
    // The tick whose frame stands for a phase: the middle of its ticks.
    static uint32_t capture_tick(int phase);
    // Offers the frame drawn while the timeline stands at `tick`; the first
    // frame at or after a phase's capture tick is kept for that phase.
    void offer_frame(uint32_t tick, const uint8_t* pixels, const uint8_t* palette);
    bool has_frame(int phase) const;
    uint32_t frame_tick(int phase) const;

    int width() const;
    int height() const;
    // The whole sheet as RGB (phases not reached stay dark, still labelled).
    std::vector<uint8_t> compose() const;
    bool write_png(const std::string& path) const;

private:
    FrameScaler scaler_;
    std::vector<std::vector<uint8_t>> frames_;  // RGB 320x240 per phase
    std::vector<uint32_t> ticks_;
    std::size_t next_ = 0;  // the first phase not yet captured
};

}  // namespace ag::capture
