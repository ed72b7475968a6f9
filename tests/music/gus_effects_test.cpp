// SPDX-License-Identifier: MIT
// The effect commands' voice work on ticks, as the virtual card sees it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host/cards/gus_card.h"
#include "host/dos/dos.h"
#include "music/backend.h"
#include "music/gus_backend.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "music/state.h"
#include "s3m_writer.h"

namespace ag::music {
namespace {

using host::GusAccess;
using host::GusLogEntry;
using host::gus_card;

// base and line go both to attach_gus and to player_init, so the player drives the same card whose
// log the test reads.
constexpr uint16_t base = 0x240;
constexpr uint8_t line = 11;
constexpr std::size_t frames_per_tick = 400;  // enough for any ramp to end

// One logged register write on voice 0: the register, the value written and the card frame at
// which it was written.
struct Write {
    uint8_t reg;
    uint16_t value;
    uint64_t frame;
};

// Plays row 0 of a module with C-4 of instrument 1 at volume 64 and the
// given command on channel 0, for `ticks` sequencer ticks with card time
// between them; returns the register writes on voice 0.
std::vector<Write> play(uint8_t command, uint8_t info, int ticks) {
    // The three resets clear what an earlier case left behind, so each case starts from a fresh
    // song, backend and card log.
    host::reset_host();
    reset_music();
    reset_gus_backend();
    install_ultrasound_backend();
    host::attach_gus(base, line);
    test::S3mModule m;
    m.instruments.resize(1);
    // The sample bytes are all one value because only the voice registers are checked, not the
    // sound.
    m.instruments[0].data = std::vector<uint8_t>(4000, 0xA0);
    // The fields are channel, note, instrument, volume, command and info, so channel 0 gets note
    // 0x40 with instrument 1 at volume 64.
    m.patterns[0].rows[0].push_back({0, 0x40, 1, 64, command, info});
    std::vector<uint8_t> image = test::write_s3m(m);
    EXPECT_TRUE(player_init(device_ultrasound, 6, line, base));
    EXPECT_TRUE(player_load_module(image.data(), image.size()));
    // Logging starts after init and load, so the log holds only what the row and the ticks write.
    gus_card().start_log();
    // player_start without the timer: the test gives the ticks.
    read_row();
    recompute_timing();
    // Two values per frame, sized for one tick's render.
    std::vector<int16_t> out(frames_per_tick * 2);
    // Each pass renders first and then ticks, so writes made in pass t are stamped (t + 1) *
    // frames_per_tick, and the row's own writes are stamped frame 0.
    for (int t = 0; t < ticks; ++t) {
        {
            host::IrqOff off;
            gus_card().render_native(out.data(), frames_per_tick);
        }
        sequencer_tick();
    }
    // Only register writes to voice 0 are kept; other access kinds and other voices are dropped.
    std::vector<Write> writes;
    for (const GusLogEntry& e : gus_card().log())
        if (e.kind == GusAccess::reg_write && e.voice == 0) writes.push_back({e.reg, e.value, e.frame});
    // Resetting again leaves no attached card for the next case or test.
    host::reset_host();
    return writes;
}

// The values written to one register, in write order, with repeats kept.
std::vector<uint16_t> values(const std::vector<Write>& w, uint8_t reg) {
    std::vector<uint16_t> out;
    for (const Write& x : w)
        if (x.reg == reg) out.push_back(x.value);
    return out;
}

// The ramp registers are compared with the high byte of gus_volume_table entries.
uint8_t high(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

TEST(GusEffectsTest, TickHooksReachTheVoice) {
    // The table entry for volume 64, whose high byte is where the row's ramp up ends.
    const uint16_t full = gus_volume_table[64];
    struct Case {
        const char* name;
        uint8_t command, info;
        int ticks;
        std::function<void(const std::vector<Write>&)> check;
    };
    const Case cases[] = {
        {"D04: a ramp down to each new volume from the second tick", 4, 0x04, 6,
         [&](const std::vector<Write>& w) {
             // The row's ramp up from the fade level, then five slides of 4.
             std::vector<uint16_t> starts = {0x17, high(gus_volume_table[60]), high(gus_volume_table[56]),
                                             high(gus_volume_table[52]), high(gus_volume_table[48]),
                                             high(gus_volume_table[44])};
             EXPECT_EQ(values(w, gf1::ramp_start), starts);
             std::vector<uint16_t> ends(6, high(full));
             // A ramp down is bounded above by the level it leaves, so from the third ramp on the
             // end is the previous ramp's start (the bound for high(vol 56) is high(vol 60)); the
             // first slide still starts from full, where the row's ramp ended.
             for (int i = 2; i < 6; ++i) ends[static_cast<std::size_t>(i)] = starts[static_cast<std::size_t>(i - 1)];
             EXPECT_EQ(values(w, gf1::ramp_end), ends);
         }},
        {"SC2: the cut ramps to 0x4E20 on the second tick", 19, 0xC2, 4,
         [&](const std::vector<Write>& w) {
             // Only two ramps: the row's ramp and the one for the cut.
             EXPECT_EQ(values(w, gf1::ramp_start), (std::vector<uint16_t>{0x17, 0x4E}));
             EXPECT_EQ(values(w, gf1::ramp_control).back(), 0x40);
             // Nothing is written after the tick of the cut.
             EXPECT_EQ(w.back().frame, 2 * frames_per_tick);
         }},
        {"Q03: stopped and started again every third tick", 17, 0x03, 6,
         [&](const std::vector<Write>& w) {
             std::vector<uint64_t> starts;
             for (const Write& x : w)
                 if (x.reg == gf1::current_high) starts.push_back(x.frame);
             // The row starts the voice at frame 0, then passes 2 and 5 (frames 1200 and 2400)
             // start it again.
             EXPECT_EQ(starts, (std::vector<uint64_t>{0, 3 * frames_per_tick, 6 * frames_per_tick}));
         }},
        {"SD2: the voice starts on the second tick, not at the row", 19, 0xD2, 4,
         [&](const std::vector<Write>& w) {
             std::vector<uint64_t> starts;
             for (const Write& x : w)
                 if (x.reg == gf1::current_high) starts.push_back(x.frame);
             // The row itself writes no start; the one start falls in pass 1.
             EXPECT_EQ(starts, std::vector<uint64_t>{2 * frames_per_tick});
             // The frequency is written once, with the delayed note.
             EXPECT_EQ(values(w, gf1::frequency), std::vector<uint16_t>{217});
             EXPECT_EQ(values(w, gf1::ramp_end).back(), high(full));
         }},
        {"FDF: the period would go below 0, the voice ramps to the fade level", 6, 0xDF, 3,
         [&](const std::vector<Write>& w) {
             // 1712 - 892 = 820 on the second tick; the third would pass 0.
             EXPECT_EQ(values(w, gf1::frequency), (std::vector<uint16_t>{217, 371882 / 820}));
             // Both ramps start at the same low level: the row's ramp up and the ramp that fades
             // the voice out.
             EXPECT_EQ(values(w, gf1::ramp_start), (std::vector<uint16_t>{0x17, 0x17}));
             EXPECT_EQ(values(w, gf1::ramp_control).back(), 0x40);
         }},
    };
    // play resets the host and the music state itself, so the cases do not depend on their order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Write> w = play(c.command, c.info, c.ticks);
        c.check(w);
    }
}

TEST(GusEffectsTest, TempoCommandReprogramsTheTimer) {
    host::reset_host();
    reset_music();
    reset_gus_backend();
    install_ultrasound_backend();
    host::attach_gus(base, line);
    test::S3mModule m;
    m.instruments.resize(1);
    m.instruments[0].data = std::vector<uint8_t>(100, 0x80);
    // Only the command of this entry is set; the other fields are left empty.
    m.patterns[0].rows[1].push_back({0, -1, 0, -1, 20, 0x96});  // T 150 on row 1
    std::vector<uint8_t> image = test::write_s3m(m);
    ASSERT_TRUE(player_init(device_ultrasound, 6, line, base));
    ASSERT_TRUE(player_load_module(image.data(), image.size()));
    // Unlike play, this uses player_start, which programs timer 1 for the module's starting tempo.
    player_start();
    EXPECT_EQ(gus_card().status().timer1_count, 130);
    for (int t = 0; t < 6; ++t) sequencer_tick();  // row 1 is read at the end of the sixth
    // T 150 gives 60 ticks per second, the same rate a header tempo of 150 gives in the module
    // tests.
    EXPECT_EQ(song.tick_rate, 60u);
    EXPECT_EQ(gus_card().status().timer1_count, 151);
    // The timer is reprogrammed while it runs and keeps running afterwards.
    EXPECT_TRUE(gus_card().status().timer1_running);
    // The player is stopped before the host is reset, so the card is not torn down under a running
    // timer.
    player_stop();
    host::reset_host();
}

}  // namespace
}  // namespace ag::music
