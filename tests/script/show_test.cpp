// SPDX-License-Identifier: MIT
// The show run from start to end in virtual time, checked at the phase
// boundaries where the scenes promise something.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assets/asset_block.h"
#include "effects2d/animation.h"
#include "effects2d/plasma.h"
#include "effects2d/text.h"
#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "render3d/flying_quads.h"
#include "render3d/point.h"
#include "runtime/buffers.h"
#include "runtime/main_sequence.h"
#include "runtime/screen.h"
#include "runtime/timeline.h"
#include "script/palettes.h"
#include "script/scene_state.h"
#include "script/scenes.h"

namespace ag {
namespace {

// What one drawn frame saw when it was presented.
struct FrameRecord {
    uint32_t tick;
    uint32_t phase;
    // The palette is identified by an exact match with a whole stored palette. A palette part way
    // through a fade matches none and is recorded as "other".
    std::string palette;  // "rose", "fire", "steel" or "other"
    std::string caption;
    uint8_t grain_shift;
    uint32_t quad_count;
    int32_t greeting_index;
    uint8_t word_timer;
    uint8_t plasma_phase;
    uint64_t plasma_hash;
    bool text_buffer_holds_first_face;
};

// 768 bytes is 256 entries of three components each.
std::string palette_name(const uint8_t* p) {
    if (!std::memcmp(p, rose_palette.data(), 768)) return "rose";
    if (!std::memcmp(p, fire_palette.data(), 768)) return "fire";
    if (!std::memcmp(p, steel_palette.data(), 768)) return "steel";
    return "other";
}

// This is 64-bit FNV-1a. It lets a 64 KB plasma buffer be compared between frames without keeping
// a copy for each frame.
uint64_t hash_bytes(const uint8_t* p, std::size_t n) {
    uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

class ShowTest : public ::testing::Test {
protected:
    // The whole show runs once, for the entire suite. Every test then reads the same list of
    // frames, so the tests must not change it. With the card preset to no_sound, no sound card is
    // chosen for the run.
    static void SetUpTestSuite() {
        reset_everything();
        host::set_virtual_time(1, 2, 3);
        host::capture_console(true);
        run_options.preset_sound_card = no_sound;
        frames = new std::vector<FrameRecord>();
        // The listener is called for each presented frame. It copies the globals as they stand at
        // that moment.
        host::set_frame_listener([](const uint8_t*, const uint8_t* palette) {
            FrameRecord r{};
            r.tick = tick_count;
            r.phase = phase_index;
            r.palette = palette_name(palette);
            // A null text_pointer is recorded as an empty caption.
            r.caption = text_pointer ? reinterpret_cast<const char*>(text_pointer) : "";
            r.grain_shift = grain_shift;
            r.quad_count = quad_count;
            r.greeting_index = scene.greeting_index;
            r.word_timer = scene.word_timer;
            r.plasma_phase = plasma_phase;
            // The plasma is hashed only in phases 13 to 17. Elsewhere, plasma_hash stays at the 0
            // from the value-initialized record.
            if (phase_index >= 13 && phase_index <= 17) r.plasma_hash = hash_bytes(plasma_buffer, 65536);
            r.text_buffer_holds_first_face =
                !std::memcmp(text_buffer, asset_block.animation_data, animation_record_size);
            frames->push_back(r);
        });
        // demo_main ends by throwing ProgramExit, and its code is kept. If demo_main returned
        // normally, exit_code would stay -1.
        try {
            demo_main();
        } catch (const host::ProgramExit& e) {
            exit_code = e.code;
        }
        // The listener is removed once the run is over, so frames drawn by later tests are not
        // appended to this list.
        host::set_frame_listener(nullptr);
    }
    static void TearDownTestSuite() { delete frames; }

    // The first frame drawn after the tick that starts phase p.
    static const FrameRecord& first_of_phase(uint32_t p) {
        // If no frame is found, a failure is recorded and a zeroed static record is returned, so
        // callers can still read its fields.
        for (const FrameRecord& r : *frames)
            if (r.phase == p) return r;
        static FrameRecord none{};
        ADD_FAILURE() << "no frame in phase " << p;
        return none;
    }
    static const FrameRecord& last_of_phase(uint32_t p) {
        const FrameRecord* last = nullptr;
        for (const FrameRecord& r : *frames)
            if (r.phase == p) last = &r;
        static FrameRecord none{};
        if (!last) ADD_FAILURE() << "no frame in phase " << p;
        return last ? *last : none;
    }
    // Every frame of the tick (two per tick in this run).
    static std::vector<const FrameRecord*> at_tick(uint32_t t) {
        std::vector<const FrameRecord*> out;
        for (const FrameRecord& r : *frames)
            if (r.tick == t) out.push_back(&r);
        return out;
    }

    static std::vector<FrameRecord>* frames;
    static int exit_code;
};

std::vector<FrameRecord>* ShowTest::frames = nullptr;
int ShowTest::exit_code = -1;

// The recorded frames must run from tick 0 to tick 3900, and every phase from 1 to 39 must appear
// among them.
TEST_F(ShowTest, RunsFromTheFirstFrameToTick3900) {
    EXPECT_EQ(exit_code, 0);
    ASSERT_FALSE(frames->empty());
    EXPECT_EQ(frames->front().tick, 0u);
    EXPECT_EQ(frames->back().tick, 3900u);
    for (uint32_t p = 1; p <= 39; ++p) EXPECT_EQ(first_of_phase(p).phase, p);
}

TEST_F(ShowTest, GrainGrowsStrongerOnItsSchedule) {
    // grain_shift as the frames of each tick saw it, phases 3 and 4.
    auto expected = [](uint32_t t) -> int {
        if (t == 229) return 8;
        if (t < 315) return 7;
        if (t < 358) return 6;
        if (t < 443) return 5;
        if (t < 502) return 4;
        if (t < 553) return 3;
        return 2;
    };
    for (uint32_t t = 229; t <= 576; ++t) {
        for (const FrameRecord* r : at_tick(t)) ASSERT_EQ(r->grain_shift, expected(t)) << "tick " << t;
    }
    // It never reaches its floor of 1 in the opening, and no later phase
    // changes it.
    EXPECT_EQ(scene.grain_level, 2);
}

TEST_F(ShowTest, FlaresMultiplyThroughTheOpeningThenSettle) {
    EXPECT_EQ(first_of_phase(1).quad_count, 1u);
    uint32_t at_end_of_4 = last_of_phase(4).quad_count;
    // Both 19 and 20 are accepted at the end of phase 4.
    EXPECT_TRUE(at_end_of_4 == 19 || at_end_of_4 == 20) << at_end_of_4;
    EXPECT_EQ(last_of_phase(5).quad_count, at_end_of_4) << "phase 5 keeps the count";
    EXPECT_EQ(first_of_phase(6).quad_count, 4u);
}

TEST_F(ShowTest, EachPhaseShowsItsPalette) {
    struct Case { uint32_t phase; const char* before; const char* after; };
    // Each case compares the last frame of phase p-1 with the first frame of phase p. Phases 19
    // and 33 keep the palette of the phase before them.
    const Case cases[] = {{6, "rose", "fire"},   {14, "fire", "steel"}, {17, "steel", "rose"},
                          {19, "rose", "rose"},  {21, "rose", "fire"},  {29, "fire", "steel"},
                          {33, "steel", "steel"}};
    for (const Case& c : cases) {
        EXPECT_EQ(last_of_phase(c.phase - 1).palette, c.before) << "before phase " << c.phase;
        EXPECT_EQ(first_of_phase(c.phase).palette, c.after) << "first frame of phase " << c.phase;
    }
    EXPECT_EQ(first_of_phase(1).palette, "rose");
}

TEST_F(ShowTest, CaptionsFollowThePhases) {
    const std::map<uint32_t, std::string> captions = {
        {8, "we are in love"}, {9, " without love "}, {10, "living love"},     {12, "living love"},
        {14, "    see me"},    {15, "see you inside"}, {16, "    see me"},     {17, "love is here"},
        {18, "love is for us"}, {29, "blurred burr"},  {32, "blurred burr"},
    };
    // Frames in phases that are not in the map are not checked.
    for (const FrameRecord& r : *frames) {
        auto it = captions.find(r.phase);
        if (it != captions.end()) {
            ASSERT_EQ(r.caption, it->second) << "tick " << r.tick;
        }
    }
}

TEST_F(ShowTest, GreetingsStayWithinTheirLists) {
    int32_t highest_23 = 0, highest_27 = 0;
    for (const FrameRecord& r : *frames) {
        // The highest index reached is tracked separately for phases 23 to 26 and for 27 to 28.
        // Every frame in those phases must show exactly the list entry at its index.
        if (r.phase >= 23 && r.phase <= 26) highest_23 = std::max(highest_23, r.greeting_index);
        if (r.phase >= 27 && r.phase <= 28) highest_27 = std::max(highest_27, r.greeting_index);
        if (r.phase >= 23 && r.phase <= 28) {
            ASSERT_GE(r.greeting_index, 0);
            ASSERT_EQ(r.caption, greeting_list[r.greeting_index]) << "tick " << r.tick;
        }
    }
    EXPECT_EQ(highest_23, 66);
    EXPECT_EQ(highest_27, 64);
    // The list: "    love    " on even entries, 29 names, then blanks.
    for (int i = 0; i < greeting_count; ++i) {
        ASSERT_EQ(std::strlen(greeting_list[i]), 12u) << i;
        if (i % 2 == 0) {
            EXPECT_STREQ(greeting_list[i], "    love    ");
        } else if (i >= 59) {
            EXPECT_STREQ(greeting_list[i], "            ");
        } else {
            EXPECT_NE(std::string(greeting_list[i]).find_first_not_of(' '), std::string::npos) << i;
        }
    }
    EXPECT_EQ(text_width("    love    "), 118);
}

TEST_F(ShowTest, PhaseSixteenKeepsTheTunnelTexture) {
    const FrameRecord& end15 = last_of_phase(15);
    const FrameRecord& start16 = first_of_phase(16);
    // Equal hashes show that phase 16 starts with phase 15's plasma buffer unchanged. The next two
    // checks show that phases 14 and 17 replace the buffer.
    EXPECT_EQ(start16.plasma_hash, end15.plasma_hash);
    EXPECT_EQ(start16.plasma_phase, end15.plasma_phase);
    EXPECT_NE(first_of_phase(14).plasma_hash, last_of_phase(13).plasma_hash) << "phase 14 builds its texture";
    EXPECT_NE(first_of_phase(17).plasma_hash, last_of_phase(16).plasma_hash) << "phase 17 builds its texture";
}

TEST_F(ShowTest, WordShowsForTheFirst49TicksOfPhaseFive) {
    // Phase 5 starts at tick 577 with the timer at 1. The timer reaches 49 at tick 625 and 50 at
    // tick 626, so it is below 50 for 49 ticks.
    EXPECT_EQ(first_of_phase(5).word_timer, 1);
    for (const FrameRecord* r : at_tick(577 + 48)) EXPECT_EQ(r->word_timer, 49);
    for (const FrameRecord* r : at_tick(577 + 49)) EXPECT_EQ(r->word_timer, 50);
}

TEST_F(ShowTest, GreetingsStartWithTheWholeFirstFace) {
    // The text buffer matches the first animation record from phase 23's first frame on, but not
    // on phase 22's last frame.
    EXPECT_TRUE(first_of_phase(23).text_buffer_holds_first_face);
    EXPECT_FALSE(last_of_phase(22).text_buffer_holds_first_face);
}

// Runs one frame routine into a black screen and returns the picture.
std::vector<uint8_t> draw_one(Routine frame) {
    // The screen is cleared first, so pixels the routine does not touch compare equal between the
    // two draws.
    std::memset(work_screen, 0, screen_size);
    frame();
    return std::vector<uint8_t>(work_screen, work_screen + screen_size);
}

// The picture a routine draws with a timer below its limit differs from the
// one at the limit only inside the caption's box, and does differ there.
void expect_only_box_differs(Routine frame, uint8_t& timer, uint8_t shown, uint8_t hidden, int x0, int y0,
                             int x1, int y1) {
    uint8_t saved_text[256 * 64];
    // text_buffer and point_registers are saved and restored, so both draws start from the same
    // state and only the timer differs.
    std::memcpy(saved_text, text_buffer, sizeof saved_text);
    PointRegisters saved = point_registers;
    timer = shown;
    auto with = draw_one(frame);
    std::memcpy(text_buffer, saved_text, sizeof saved_text);
    point_registers = saved;
    timer = hidden;
    auto without = draw_one(frame);
    int inside = 0;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            // The screen is stored row by row, so pixel (x, y) is at y * screen_width + x.
            bool differs = with[y * screen_width + x] != without[y * screen_width + x];
            bool in_box = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (differs && !in_box) ADD_FAILURE() << "pixel " << x << "," << y << " changed outside the box";
            inside += differs && in_box;
        }
    }
    // More than 100 pixels must differ inside the box, so the item is really drawn.
    EXPECT_GT(inside, 100);
}

TEST(ShowFrameTest, LogoIsDrawnOnlyWhileItsTimerIsBelow40) {
    reset_everything();
    quad_count = 1;
    // The box runs from x 60 to 259 and y 60 to 139. Timer 39 is compared with 40 at the limit,
    // and 1 with 50 well past it.
    expect_only_box_differs(frame_logo, scene.logo_timer, 39, 40, 60, 60, 260, 140);
    expect_only_box_differs(frame_logo, scene.logo_timer, 1, 50, 60, 60, 260, 140);
}

TEST(ShowFrameTest, WordIsDrawnOnlyWhileItsTimerIsBelow50) {
    reset_everything();
    quad_count = 1;
    // The box starts at (120, 70), is as wide as "vivi", and is 32 rows high.
    expect_only_box_differs(frame_word, scene.word_timer, 49, 50, 120, 70, 120 + text_width("vivi"), 70 + 32);
}

}  // namespace
}  // namespace ag
