// SPDX-License-Identifier: MIT
// Every tick routine run once from the same known values, with every variable
// a tick routine may touch compared before and after: each case lists exactly
// what its routine changes, so a wrong step, a missing step or a stray change
// fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "effects2d/plasma.h"
#include "effects2d/rotozoom.h"
#include "effects2d/text.h"
#include "effects2d/tunnel.h"
#include "render3d/flying_quads.h"
#include "render3d/point.h"
#include "render3d/triangle.h"
#include "runtime/buffers.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"
#include "script/scene_state.h"
#include "script/scenes.h"

namespace ag {
namespace {

// Everything the tick routines read or write, in one comparable record.
#define AG_TICK_VARS(X)                                                                              \
    X(angle_x) X(angle_y) X(angle_z) X(depth_offset) X(screen_offset_x) X(screen_offset_y)          \
    X(quad_count) X(quad_y_shift) X(quad_depth_bias) X(grain_shift) X(plasma_phase)                \
    X(plasma_count_1) X(plasma_count_2) X(tunnel_u_offset) X(tunnel_v_offset) X(rotozoom_angle)    \
    X(step_fraction) X(logo_timer) X(grain_level) X(word_timer) X(spin_angle) X(cloud_angle_x)     \
    X(cloud_angle_y) X(quad_spin) X(cloud_distance) X(greeting_index) X(anim_fraction)             \
    X(triangle_mode)

// Holds every tick variable widened to int64_t, so signed and unsigned globals of any width
// compare in one EXPECT_EQ. The caption is held as a copy of the text, and the texture and frame
// routine are compared by address.
struct Vars {
// Each name in AG_TICK_VARS becomes a zero-initialised int64_t member here and an EXPECT_EQ in
// expect_same. store and load list the globals by hand, so a new variable must be added to both as
// well.
#define AG_FIELD(name) int64_t name = 0;
    AG_TICK_VARS(AG_FIELD)
#undef AG_FIELD
    std::string caption;  // text_pointer's text, "" for none
    const uint8_t* texture = nullptr;
    Routine frame = nullptr;
};

// The start values: bytes near their wrap, accumulators one step from their
// carry, greeting_index between the two lists' limits.
Vars start_values() {
    Vars v;
    // Each field is later narrowed to its global's width by store, so every start value must fit
    // that width, or load would read back a different number.
    v.angle_x = 250, v.angle_y = 3, v.angle_z = 1, v.depth_offset = -500;
    v.screen_offset_x = -10, v.screen_offset_y = -45;
    v.quad_count = 7, v.quad_y_shift = 100, v.quad_depth_bias = 0;
    v.grain_shift = 0, v.plasma_phase = 253, v.plasma_count_1 = 1, v.plasma_count_2 = 250;
    // Only the low byte of rotozoom_angle changes. So phase 7 adding 2 gives 0x100 rather than
    // 0x200, and phase 9 adding 10 gives 0x108.
    v.tunnel_u_offset = 1, v.tunnel_v_offset = 255, v.rotozoom_angle = 0x1FE;
    // step_fraction 250 turns into 4 after +10 (260 keeps 4 in the byte) and into 94 after +100
    // (350 - 256). These are the values phases 2 to 4 and 23 onward expect.
    v.step_fraction = 250, v.logo_timer = 39, v.grain_level = 2, v.word_timer = 7;
    v.spin_angle = 254, v.cloud_angle_x = 1, v.cloud_angle_y = 0, v.quad_spin = 1;
    v.cloud_distance = 1000, v.greeting_index = 64, v.anim_fraction = 240, v.triangle_mode = 1;
    // Matches old_caption, which store always points text_pointer at. A routine that leaves the
    // pointer alone then loads back equal to this caption.
    v.caption = "old caption";
    return v;
}

// A static array, so text_pointer stays valid after store returns and across every case.
const char old_caption[] = "old caption";

// Copies a Vars into the live globals, casting each value to the global's own type. text_pointer
// ignores v.caption and is always set to old_caption.
void store(const Vars& v) {
    PointRegisters& p = point_registers;
    p.angle_x = int32_t(v.angle_x), p.angle_y = int32_t(v.angle_y), p.angle_z = int32_t(v.angle_z);
    p.depth_offset = int32_t(v.depth_offset);
    p.screen_offset_x = int32_t(v.screen_offset_x), p.screen_offset_y = int32_t(v.screen_offset_y);
    quad_count = uint32_t(v.quad_count), quad_y_shift = int32_t(v.quad_y_shift);
    quad_depth_bias = int32_t(v.quad_depth_bias);
    grain_shift = uint8_t(v.grain_shift), plasma_phase = uint8_t(v.plasma_phase);
    plasma_count_1 = uint8_t(v.plasma_count_1), plasma_count_2 = uint8_t(v.plasma_count_2);
    tunnel_u_offset = uint8_t(v.tunnel_u_offset), tunnel_v_offset = uint8_t(v.tunnel_v_offset);
    rotozoom_angle = int32_t(v.rotozoom_angle);
    scene.step_fraction = uint8_t(v.step_fraction), scene.logo_timer = uint8_t(v.logo_timer);
    scene.grain_level = uint8_t(v.grain_level), scene.word_timer = uint8_t(v.word_timer);
    scene.spin_angle = uint8_t(v.spin_angle), scene.cloud_angle_x = uint8_t(v.cloud_angle_x);
    scene.cloud_angle_y = uint8_t(v.cloud_angle_y), scene.quad_spin = uint8_t(v.quad_spin);
    scene.cloud_distance = int32_t(v.cloud_distance), scene.greeting_index = int32_t(v.greeting_index);
    scene.anim_fraction = uint8_t(v.anim_fraction);
    triangle_mode = uint8_t(v.triangle_mode);
    // text_pointer points at the static text rather than into the caller's Vars. The routine under
    // test therefore reads a fixed address whatever becomes of that record.
    text_pointer = reinterpret_cast<const uint8_t*>(old_caption);
    texture_base = v.texture;
    frame_routine = v.frame;
}

// Reverses store by widening each global into a Vars. The caption is read from text_pointer as a C
// string, so captions compare by content and not by address.
Vars load() {
    Vars v;
    const PointRegisters& p = point_registers;
    v.angle_x = p.angle_x, v.angle_y = p.angle_y, v.angle_z = p.angle_z, v.depth_offset = p.depth_offset;
    v.screen_offset_x = p.screen_offset_x, v.screen_offset_y = p.screen_offset_y;
    v.quad_count = quad_count, v.quad_y_shift = quad_y_shift, v.quad_depth_bias = quad_depth_bias;
    v.grain_shift = grain_shift, v.plasma_phase = plasma_phase;
    v.plasma_count_1 = plasma_count_1, v.plasma_count_2 = plasma_count_2;
    v.tunnel_u_offset = tunnel_u_offset, v.tunnel_v_offset = tunnel_v_offset;
    v.rotozoom_angle = rotozoom_angle;
    v.step_fraction = scene.step_fraction, v.logo_timer = scene.logo_timer;
    v.grain_level = scene.grain_level, v.word_timer = scene.word_timer;
    v.spin_angle = scene.spin_angle, v.cloud_angle_x = scene.cloud_angle_x;
    v.cloud_angle_y = scene.cloud_angle_y, v.quad_spin = scene.quad_spin;
    v.cloud_distance = scene.cloud_distance, v.greeting_index = scene.greeting_index;
    v.anim_fraction = scene.anim_fraction, v.triangle_mode = triangle_mode;
    // A null text_pointer loads as an empty caption, so a routine that clears it still yields a
    // comparable value.
    v.caption = text_pointer ? reinterpret_cast<const char*>(text_pointer) : "";
    v.texture = texture_base;
    v.frame = frame_routine;
    return v;
}

// Uses EXPECT rather than ASSERT, so every variable that differs is reported in one run. Each
// report is tagged with the variable's name through stringizing.
void expect_same(const Vars& got, const Vars& want) {
#define AG_COMPARE(name) EXPECT_EQ(got.name, want.name) << #name;
    AG_TICK_VARS(AG_COMPARE)
#undef AG_COMPARE
    EXPECT_EQ(got.caption, want.caption) << "text_pointer";
    EXPECT_EQ(got.texture, want.texture) << "texture_base";
    EXPECT_TRUE(got.frame == want.frame) << "frame_routine";
}

// For each case, stores the start values, runs the routine once and compares every variable with
// the start values plus the case's listed changes. A change the case does not list, or a listed
// one the routine skips, fails.
TEST(TickRoutinesTest, EachRoutineChangesExactlyItsVariablesByItsSteps) {
    // Starts from the reset machine, so state outside Vars begins the same for every run of this
    // test.
    reset_everything();
    // Gives picture_1 a known address for phase 29, whose routine copies it into texture_base. The
    // real pointer is put back at the end.
    uint8_t fake_picture[16] = {};
    uint8_t* const saved_picture_1 = picture_1;
    picture_1 = fake_picture;

    // Ties a tick routine to every phase whose handler table entry must be that routine, together
    // with the edit that turns the start values into the expected ones.
    struct Case {
        Routine routine;
        std::set<uint32_t> phases;
        std::function<void(Vars&)> change;  // applied to the start values
    };
    // From the start values: angle_x 250, angle_y 3, angle_z 1, step_fraction 250
    // (+10 and +100 both carry), plasma_phase 253 (+4 carries), spin_angle 254,
    // rotozoom_angle 0x1FE (only its low byte moves), greeting_index 64.
    const Case cases[] = {
        {phase_1_tick, {1}, [](Vars& v) { v.angle_x = 251, v.angle_y = 4, v.angle_z = 0, v.frame = frame_flares; }},
        {phase_2_tick, {2}, [](Vars& v) {
             v.angle_x = 251, v.angle_y = 4, v.angle_z = 0;
             // 250 + 10 = 260 leaves 4 in the byte, with the carry the comment above names.
             v.step_fraction = 4, v.quad_count = 8;
             v.logo_timer = 50;  // reached 40: jumps to 50
             v.frame = frame_logo;
         }},
        {phase_3_tick, {3}, [](Vars& v) {
             v.angle_x = 251, v.angle_y = 4, v.angle_z = 0;
             v.grain_shift = 2;                       // the level before this tick's step
             v.grain_level = 1;                       // plasma_phase 253 + 4 carried
             v.plasma_count_2 = 3, v.plasma_count_1 = 255, v.plasma_phase = 3;  // 253 + 4 + 2
             v.step_fraction = 4, v.quad_count = 8;
             v.frame = frame_grain;
         }},
        {phase_4_tick, {4}, [](Vars& v) {
             v.angle_x = 253, v.angle_y = 5, v.angle_z = 253;
             v.grain_shift = 2, v.grain_level = 1;
             v.plasma_count_2 = 52, v.plasma_count_1 = 8, v.plasma_phase = 7;  // 253 + 4 + 6
             v.step_fraction = 4, v.quad_count = 8;
             v.frame = frame_grain;
         }},
        {phase_5_tick, {5}, [](Vars& v) {
             v.angle_x = 251, v.angle_y = 4, v.angle_z = 0;
             v.quad_y_shift = 102, v.word_timer = 8;
             v.frame = frame_word;
         }},
        {phase_6_tick, {6}, [](Vars& v) {
             v.angle_x = 17, v.quad_spin = 255, v.angle_y = 16, v.spin_angle = 255;
             v.cloud_angle_y = 255, v.cloud_angle_x = 255;
             v.quad_depth_bias = -200, v.quad_count = 4, v.quad_y_shift = 0;
             v.frame = frame_cloud;
         }},
        {phase_7_tick, {7}, [](Vars& v) {
             // 0xFE + 2 = 0x100 keeps 0x00 in the low byte, while the high byte stays 1.
             v.rotozoom_angle = 0x100, v.spin_angle = 2, v.quad_spin = 255;
             v.angle_x = 16, v.angle_y = 18, v.cloud_distance = 1100;
             v.frame = frame_cloud;
         }},
        {phase_8_tick, {8}, [](Vars& v) {
             v.rotozoom_angle = 0x1FF, v.spin_angle = 253, v.quad_spin = 255;
             v.angle_x = 16, v.angle_y = 16;
             v.quad_depth_bias = -200, v.quad_count = 4, v.quad_y_shift = 0;
             v.caption = "we are in love";
             v.frame = frame_rotozoom_text;
         }},
        {phase_9_tick, {9}, [](Vars& v) {
             // 0xFE + 10 = 0x108 keeps 0x08 in the low byte, so the whole value becomes 0x108.
             v.rotozoom_angle = 0x108, v.spin_angle = 249, v.quad_spin = 18;
             v.angle_x = 238, v.angle_y = 6;
             v.caption = " without love ", v.quad_y_shift = 0;
             v.frame = frame_rotozoom_text;
         }},
        {phase_10_tick, {10, 12}, [](Vars& v) {
             // The same routine serves phases 10 and 12, so one check covers both phase table
             // entries.
             v.rotozoom_angle = 0x102, v.spin_angle = 255, v.angle_x = 252, v.angle_y = 0;
             v.quad_count = 5, v.caption = "living love";
             v.frame = frame_rotozoom_star;
         }},
        {phase_11_tick, {11}, [](Vars& v) {
             v.spin_angle = 1, v.rotozoom_angle = 0x1FF;  // the carry of 254 + 3
             v.angle_x = 254, v.angle_y = 2, v.quad_count = 2;
             v.frame = frame_star;
         }},
        {phase_13_tick, {13}, [](Vars& v) {
             v.angle_z = 4, v.angle_x = 254, v.angle_y = 2, v.quad_count = 2;
             v.frame = frame_star;
         }},
        {phase_14_tick, {14, 16}, [](Vars& v) {
             v.tunnel_v_offset = 254, v.tunnel_u_offset = 255, v.quad_count = 1;
             v.angle_z = 4, v.angle_x = 254, v.angle_y = 2, v.caption = "    see me";
             v.frame = frame_tunnel_text;
         }},
        {phase_15_tick, {15}, [](Vars& v) {
             v.tunnel_v_offset = 254, v.tunnel_u_offset = 5, v.quad_count = 5;
             v.angle_z = 6, v.angle_x = 254, v.angle_y = 254, v.caption = "see you inside";
             v.frame = frame_tunnel_text;
         }},
        {phase_17_tick, {17}, [](Vars& v) {
             v.tunnel_v_offset = 253, v.tunnel_u_offset = 0, v.quad_count = 2;
             v.angle_z = 4, v.angle_x = 254, v.angle_y = 2, v.caption = "love is here";
             v.frame = frame_core_text;
         }},
        {phase_18_tick, {18}, [](Vars& v) {
             v.tunnel_v_offset = 1, v.tunnel_u_offset = 2, v.quad_count = 4;
             v.angle_z = 250, v.angle_x = 254, v.angle_y = 2, v.caption = "love is for us";
             v.frame = frame_core_text;
         }},
        {phase_19_tick, {19}, [](Vars& v) {
             v.tunnel_v_offset = 253, v.tunnel_u_offset = 0, v.quad_count = 1;
             v.angle_z = 4, v.angle_x = 254, v.angle_y = 2;
             v.frame = frame_plain_cube;
         }},
        {phase_20_tick, {20}, [](Vars& v) {
             v.tunnel_v_offset = 1, v.tunnel_u_offset = 2, v.quad_count = 2;
             v.angle_z = 7, v.angle_x = 246, v.angle_y = 5;
             v.frame = frame_plain_cube;
         }},
        {phase_21_tick, {21}, [](Vars& v) {
             v.tunnel_v_offset = 1, v.tunnel_u_offset = 2, v.quad_count = 1;
             v.angle_z = 4, v.angle_x = 254, v.angle_y = 2;
             v.frame = frame_tunnel_ball;
         }},
        {phase_22_tick, {22}, [](Vars& v) {
             v.quad_count = 1, v.angle_z = 4, v.angle_x = 254, v.angle_y = 2;
             v.frame = frame_ball;
         }},
        {phase_23_tick, {23, 24, 25, 26}, [](Vars& v) {
             v.angle_z = 4, v.angle_x = 254, v.angle_y = 2;
             // 250 + 100 = 350 keeps 94 in the byte.
             v.step_fraction = 94, v.greeting_index = 65;  // below 67: kept
             v.quad_count = 4;
             v.frame = frame_greetings;
         }},
        {phase_27_tick, {27, 28}, [](Vars& v) {
             v.angle_z = 5, v.angle_x = 252, v.angle_y = 2;
             v.step_fraction = 94, v.greeting_index = 0;  // 65 reaches this list's limit
             v.quad_count = 1;
             v.frame = frame_greetings_star;
         }},
        {phase_29_tick, {29, 30, 31, 32}, [](Vars& v) {
             // Read when the lambda runs, after picture_1 was swapped, so the expected texture is
             // the fake picture's address.
             v.texture = picture_1;
             v.depth_offset = 3000, v.angle_x = 4, v.angle_z = 253;
             v.frame = frame_picture;
         }},
        {phase_33_tick, {33, 34, 35, 36, 37, 38, 39}, [](Vars& v) {
             // depth_offset moves from -500 to -490, so this case shows a signed step.
             v.angle_y = 4, v.angle_z = 0, v.angle_x = 252, v.depth_offset = -490;
             v.frame = frame_final_cloud;
         }},
    };

    // Collects the distinct phases listed across all cases. A phase listed twice counts once, so
    // the total of 39 holds only if every phase appears.
    std::set<uint32_t> covered;
    for (const Case& c : cases) {
        for (uint32_t p : c.phases) {
            SCOPED_TRACE("phase " + std::to_string(p));
            // Proves the routine under test is the one the show actually runs for this phase, not
            // just a routine with the expected effect.
            EXPECT_TRUE(phase_handler_table[p] == c.routine) << "the phase runs another routine";
            covered.insert(p);
        }
        // std::set keeps phases sorted, so the trace names the lowest phase that uses this
        // routine.
        SCOPED_TRACE("tick routine of phase " + std::to_string(*c.phases.begin()));
        const Vars before = start_values();
        // Every case restores the same start values, so no case depends on what an earlier routine
        // left behind.
        store(before);
        c.routine();
        // Begins from a copy of the start values, so any variable the change leaves alone must
        // come back unchanged.
        Vars want = before;
        c.change(want);
        expect_same(load(), want);
    }
    // The count holds only if the 39 listed phases are all distinct.
    EXPECT_EQ(covered.size(), 39u) << "phases 1..39 each checked";
    // picture_1 is restored before the final reset, so later tests see the real pointer again.
    picture_1 = saved_picture_1;
    reset_everything();
}

// The scene variables have their load-time values without any reset, so a
// run that skips reset_scene_state() starts right.
TEST(TickRoutinesTest, SceneStartsWithItsLoadTimeValues) {
    // A default-constructed SceneState shows the initialisers the scene variables start with.
    // These are grain_level 8, anim_fraction 240 and zero for every other byte and int.
    const SceneState fresh;
    EXPECT_EQ(fresh.grain_level, 8);
    EXPECT_EQ(fresh.anim_fraction, 240);
    // Each of these seven bytes is checked for zero separately, so a failure points at the value
    // that differs.
    for (uint8_t byte : {fresh.step_fraction, fresh.logo_timer, fresh.word_timer, fresh.spin_angle,
                         fresh.cloud_angle_x, fresh.cloud_angle_y, fresh.quad_spin})
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(fresh.cloud_distance, 0);
    EXPECT_EQ(fresh.greeting_index, 0);
}

}  // namespace
}  // namespace ag
