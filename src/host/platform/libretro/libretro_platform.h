// SPDX-License-Identifier: MIT
// The virtual PC's devices as a libretro core shows and plays them: the
// front end calls the core once per output frame and takes a finished
// picture and a fixed number of sound frames from it each time. So the
// display back end keeps the last frame shown as XRGB8888 pixels, the text
// device keeps the 80x25 cells and draws them with the text-mode font into
// a picture of their own, and the sound is a queue of stereo frames that the
// cards' output (rendered tick by tick in virtual time) fills and each call
// of the front end empties by its share.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/machine/display.h"
#include "host/machine/text_device.h"
#include "host/machine/text_screen.h"

namespace ag::host {

// The show's frame: 320x200 XRGB8888, and the frame as the machine drew it
// (pixels and palette, for comparing it with a render's frame hashes).
struct LibretroFrame {
    static constexpr int width = screen_width;
    static constexpr int height = screen_height;
    std::array<uint32_t, screen_bytes> xrgb{};
    std::array<uint8_t, screen_bytes> pixels{};
    std::array<uint8_t, 768> palette{};
};

// A display back end that converts each frame it is shown into `frame`.
std::unique_ptr<DisplayBackend> make_libretro_display(LibretroFrame& frame);

// The text screen of mode 3, drawn on demand with the 8x16 text-mode font
// as 640x400 XRGB8888 (light grey on black, as text mode showed it).
class LibretroText final : public TextDevice {
public:
    static constexpr int width = TextScreen::columns * 8;
    static constexpr int height = TextScreen::rows * 16;

    void write(const std::string& cp437) override { screen_.write(cp437); }
    void write_at(uint32_t row, uint32_t column, const char* text) override {
        screen_.write_at(static_cast<int>(row), static_cast<int>(column), text);
    }
    void clear() override { screen_.clear(); }
    // The front end has no key to give while a program waits for one.
    int read_key() override;
    void restore() override {}

    // Draws the cells (and the cursor) into `out`, width x height pixels.
    void draw(uint32_t* out) const;

private:
    TextScreen screen_;
};

// Stereo frames of the cards' output waiting for the front end, oldest
// first.
class SoundQueue {
public:
    void push(const int16_t* samples, std::size_t frames);
    // Appends `frames` frames of silence.
    void push_silence(std::size_t frames);
    // Takes `frames` frames into `out`; what the queue lacks is silence.
    // Returns how many came from the queue.
    std::size_t pop(int16_t* out, std::size_t frames);
    std::size_t frames() const { return (samples_.size() - head_) / 2; }
    // The queued samples, interleaved (for save states).
    const int16_t* data() const { return samples_.data() + head_; }
    void clear();

private:
    std::vector<int16_t> samples_;
    std::size_t head_ = 0;
};

}  // namespace ag::host
