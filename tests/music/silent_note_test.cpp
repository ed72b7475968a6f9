// SPDX-License-Identifier: MIT
// A note on an instrument without a sample (one the file does not have,
// numbered up to 255, or an AdLib one) is silent on both back ends, as the
// loader's warning line says; a note on the file's real instrument is not.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/cards/gus_card.h"
#include "host/dos/dos.h"
#include "music/backend.h"
#include "music/gus_backend.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "music/state.h"
#include "tests/music/s3m_writer.h"

namespace ag::music {
namespace {

constexpr uint16_t base = 0x240;
constexpr uint8_t line = 11;

// Instrument 1 is a loud square wave, instrument 2 an AdLib instrument. Row
// 0 plays C-4 of `instrument` at volume 64 on channel 0 (none at all with
// instrument -1), from sample offset 0x200 when `offset` is set.
std::vector<uint8_t> module_with_note(int instrument, bool offset) {
    test::S3mModule m;
    m.instruments.resize(2);
    m.instruments[0].data.resize(6000);
    for (std::size_t i = 0; i < m.instruments[0].data.size(); ++i)
        m.instruments[0].data[i] = (i / 8) % 2 ? 0xF0 : 0x10;
    m.instruments[0].loop = true;
    m.instruments[0].loop_end = 6000;
    m.instruments[1].type = 2;
    if (instrument >= 0)
        m.patterns[0].rows[0].push_back(
            test::S3mEntry{0, 0x40, static_cast<uint8_t>(instrument), 64, offset ? uint8_t{15} : uint8_t{0}, 2});
    return test::write_s3m(m);
}

// Software mixer: the output bytes of 4096 frames, 128 being silence.
std::vector<uint8_t> mixer_output(int instrument, bool offset) {
    reset_music();
    std::vector<uint8_t> image = module_with_note(instrument, offset);
    EXPECT_TRUE(player_load_module(image.data(), image.size()));
    RecordingBackend rec;
    rec.forward_pitch = true;
    set_active_backend(&rec);
    read_row();
    recompute_timing();
    mix_stretch(0, ring_size);
    set_active_backend(nullptr);
    return std::vector<uint8_t>(dma_ring, dma_ring + ring_size);
}

// Ultrasound: a tenth of a second of the virtual card's output after the row.
std::vector<int16_t> card_output(int instrument, bool offset) {
    host::reset_host();
    reset_music();
    reset_gus_backend();
    install_ultrasound_backend();
    host::attach_gus(base, line);
    std::vector<uint8_t> image = module_with_note(instrument, offset);
    EXPECT_TRUE(player_init(device_ultrasound, 6, line, base));
    EXPECT_TRUE(player_load_module(image.data(), image.size()));
    read_row();
    std::vector<int16_t> out(2 * 4410, 0);
    {
        host::IrqOff off;
        host::gus_card().mix_into(out.data(), 4410, 44100);
    }
    host::reset_host();
    return out;
}

// How far the card's output moves from what it gives without any note (its
// stopped voices hold a level, as the card does).
double distance(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
    return std::sqrt(sum / a.size());
}

TEST(SilentNoteTest, NotesOnInstrumentsWithoutASampleAreSilentOnBothBackEnds) {
    const std::vector<int16_t> no_note = card_output(-1, false);
    struct Case {
        const char* name;
        int instrument;
        bool offset;
        bool silent;
    };
    const Case cases[] = {
        {"instrument 1, the file's sample", 1, false, false},
        {"instrument 2, an AdLib instrument", 2, false, true},
        {"instrument 3, which the file does not have", 3, false, true},
        {"instrument 99", 99, false, true},
        {"instrument 100", 100, false, true},
        {"instrument 150 from sample offset 0x200", 150, true, true},
        {"instrument 255", 255, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> mixed = mixer_output(c.instrument, c.offset);
        int loudest = 0;
        for (uint8_t b : mixed) loudest = std::max(loudest, std::abs(b - 128));
        if (c.silent)
            EXPECT_EQ(loudest, 0) << "software mixer";
        else
            EXPECT_GT(loudest, 20) << "software mixer";

        // The Ultrasound's silence is its output without the note; the real
        // sample moves it by thousands.
        const double moved = distance(card_output(c.instrument, c.offset), no_note);
        if (c.silent)
            EXPECT_LT(moved, 8.0) << "Ultrasound";
        else
            EXPECT_GT(moved, 1000.0) << "Ultrasound";
    }
}

}  // namespace
}  // namespace ag::music
