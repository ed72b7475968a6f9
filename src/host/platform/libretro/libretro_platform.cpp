// SPDX-License-Identifier: MIT
#include "host/platform/libretro/libretro_platform.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/machine/console.h"

// The code page 437 font of the text screen: 256 glyphs of 8x16 pixels, one
// byte per row (assets/text_font.bin, made by tools/assets/text_font/generate).
namespace ag::embedded {
// Glyph g starts at byte g * glyph_h of this table, so a cell holding 65 reads its rows from byte
// 1040.
extern const unsigned char text_font[];
}

namespace ag::host {

namespace {

constexpr uint32_t text_ink = 0xFFAAAAAAu;  // light grey on black, as text mode showed it
constexpr uint32_t text_paper = 0xFF000000u;
constexpr int glyph_w = 8;
constexpr int glyph_h = 16;

class LibretroDisplay final : public DisplayBackend {
public:
    explicit LibretroDisplay(LibretroFrame& frame) : frame_(frame) {}
    bool open(std::string&) override { return true; }
    void close() override {}
    void show(const uint8_t* pixels, const uint8_t* palette) override {
        // The machine's pixels and palette are kept unchanged beside the converted picture. The
        // palette holds three bytes per index, 768 in all.
        std::memcpy(frame_.pixels.data(), pixels, frame_.pixels.size());
        std::memcpy(frame_.palette.data(), palette, frame_.palette.size());
        // One XRGB colour is built per palette index, once per frame, so each pixel then costs
        // only a table lookup.
        uint32_t colours[256];
        for (int i = 0; i < 256; ++i)
            colours[i] = 0xFF000000u | uint32_t{expand6(palette[3 * i])} << 16 |
                         uint32_t{expand6(palette[3 * i + 1])} << 8 | expand6(palette[3 * i + 2]);
        // Each pixel byte indexes the table. It fills all screen_bytes entries of xrgb.
        for (int i = 0; i < screen_bytes; ++i) frame_.xrgb[static_cast<std::size_t>(i)] = colours[pixels[i]];
    }
    // Keys come through the core's input callbacks, between frames.
    void pump_events() override {}
    // Returns at once: this back end has no events to pump and nothing to wait for.
    void wait_a_moment() override {}

private:
    // A reference: the LibretroFrame passed in must outlive this display.
    LibretroFrame& frame_;
};

}  // namespace

std::unique_ptr<DisplayBackend> make_libretro_display(LibretroFrame& frame) {
    return std::make_unique<LibretroDisplay>(frame);
}

// Always end of input, so a program waiting for a key sees input end instead of blocking the
// core's frame call.
int LibretroText::read_key() { return key_end_of_input; }

void LibretroText::draw(uint32_t* out) const {
    for (int r = 0; r < TextScreen::rows; ++r) {
        for (int c = 0; c < TextScreen::columns; ++c) {
            const unsigned char* glyph = embedded::text_font + screen_.cell(r, c) * glyph_h;
            const bool under = r == screen_.cursor_row() && c == screen_.cursor_column();
            for (int y = 0; y < glyph_h; ++y) {
                // out is row-major with width pixels per row. For cell row 1, glyph row 2, column
                // 3 that is (18 * 640 + 24) = 11544.
                uint32_t* row = out + static_cast<std::size_t>((r * glyph_h + y) * width + c * glyph_w);
                unsigned bits = glyph[y];
                // Lights the cursor cell's last two rows (14 and 15) in full.
                if (under && y >= 14) bits = 0xFF;  // the underline cursor of text mode
                // The most significant bit is the leftmost pixel.
                for (int x = 0; x < glyph_w; ++x) row[x] = (bits & (0x80u >> x)) ? text_ink : text_paper;
            }
        }
    }
}

void SoundQueue::push(const int16_t* samples, std::size_t frames) {
    // frames counts stereo pairs, so frames * 2 samples are appended. Zero frames appends nothing.
    samples_.insert(samples_.end(), samples, samples + frames * 2);
}

void SoundQueue::push_silence(std::size_t frames) { samples_.insert(samples_.end(), frames * 2, int16_t{0}); }

std::size_t SoundQueue::pop(int16_t* out, std::size_t frames) {
    // Asked for 512 frames with 300 queued: 600 samples are copied, the other 424 are zeroed, and
    // 300 is returned.
    const std::size_t have = std::min(frames, this->frames());
    std::memcpy(out, samples_.data() + head_, have * 2 * sizeof(int16_t));
    std::fill(out + have * 2, out + frames * 2, int16_t{0});
    head_ += have * 2;
    // Compacted now and then rather than on every call.
    if (head_ > 1 << 16) {
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    return have;
}

void SoundQueue::clear() {
    // Resetting head_ with the vector keeps frames() at 0 instead of underflowing.
    samples_.clear();
    head_ = 0;
}

}  // namespace ag::host
