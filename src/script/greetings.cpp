// SPDX-License-Identifier: MIT
// Phases 23 to 39: greetings flashing under the enlarged animated face, the
// zooming portrait, and the star cloud drifting away until the end.
#include "effects2d/animation.h"
#include "effects2d/text.h"
#include "host/machine/display.h"
#include "render3d/flying_quads.h"
#include "render3d/mesh_objects.h"
#include "render3d/point.h"
#include "render3d/star_cloud.h"
#include "render3d/triangle.h"
#include "render3d/trig.h"
#include "runtime/buffers.h"
#include "runtime/screen.h"
#include "runtime/timeline.h"
#include "script/palettes.h"
#include "script/scene_state.h"
#include "script/scenes.h"
#include "host/machine/state_registry.h"

namespace ag {

// Twelve characters and a zero byte per entry: "    love    " on the even
// entries, the greeted groups on the odd ones, blanks at the end.
const char greeting_list[greeting_count][13] = {
    "    love    ", "  nebulae   ", "    love    ", "  fluxcore  ",
    "    love    ", " quartzine  ", "    love    ", "  bitfall   ",
    "    love    ", "  lumenoid  ", "    love    ", " pixelpush  ",
    "    love    ", "  oxidane   ", "    love    ", "  halcyra   ",
    "    love    ", "  tundrax   ", "    love    ", "  sinewave  ",
    "    love    ", "  rasterix  ", "    love    ", "  emberlin  ",
    "    love    ", "  glyphix   ", "    love    ", "  noctura   ",
    "    love    ", " copperbar  ", "    love    ", "  zealith   ",
    "    love    ", "  moirelab  ", "    love    ", " parallaxe  ",
    "    love    ", "  echolode  ", "    love    ", "  ferrite   ",
    "    love    ", " velvetine  ", "    love    ", " brightsea  ",
    "    love    ", " cyanotype  ", "    love    ", " dustbloom  ",
    "    love    ", " kilnworks  ", "    love    ", " orbitfall  ",
    "    love    ", " saltmarsh  ", "    love    ", " wirebirds  ",
    "    love    ", "  lowtide   ", "    love    ", "            ",
    "    love    ", "            ", "    love    ", "            ",
    "    love    ", "            ", "    love    ", "            ",
};

namespace {

const char caption_blurred[] = "blurred burr";

// greeting_index steps on the carry of step_fraction += 100 and wraps to 0
// when it reaches `limit`.
void step_greeting(int32_t limit) {
    // The index moves at most one step per tick, and only when step_fraction carries.
    scene.greeting_index += add_with_carry(scene.step_fraction, 100);
    if (scene.greeting_index >= limit) scene.greeting_index = 0;
}

// Steps 1 to 3 of both greetings frames: the animation advances on frames,
// the enlarged face replaces the whole screen, the greeting goes below it.
void draw_face_and_greeting() {
    // The animation frame advances only when anim_fraction += 40 carries, and it cycles through
    // 0..17.
    if (add_with_carry(scene.anim_fraction, 40)) {
        apply_animation_frame();
        animation_frame += 1;
        if (animation_frame >= 18) animation_frame = 0;
    }
    draw_upscaled_image(text_buffer);
    // The index selects one 13-byte entry, so even indices show the love line between the names;
    // it is drawn at row 160, column 85.
    text_pointer = reinterpret_cast<const uint8_t*>(greeting_list[scene.greeting_index]);
    draw_text(work_screen + 160 * screen_width + 85);
}

}  // namespace

// Phase table entries 23 to 26 all point here. A limit of 67 keeps greeting_index within 0..66.
void phase_23_tick() {
    frame_routine = frame_greetings;
    PointRegisters& p = point_registers;
    p.angle_z = (p.angle_z + 3) & 255;
    p.angle_x = (p.angle_x + 4) & 255;
    p.angle_y = (p.angle_y - 1) & 255;
    step_greeting(67);
    quad_count = 4;
}

// Phase table entries 27 and 28 point here. A limit of 65 keeps the index within 0..64.
void phase_27_tick() {
    frame_routine = frame_greetings_star;
    PointRegisters& p = point_registers;
    p.angle_z = (p.angle_z + 4) & 255;
    p.angle_x = (p.angle_x + 2) & 255;
    p.angle_y = (p.angle_y - 1) & 255;
    step_greeting(65);
    quad_count = 1;
}

void phase_29_tick() {
    // Phase table entries 29 to 32 point here. Depth and angle_z are fixed on every tick; only
    // angle_x turns, by 10 per tick.
    texture_base = picture_1;
    PointRegisters& p = point_registers;
    p.depth_offset = 3000;
    p.angle_x = (p.angle_x + 10) & 255;
    p.angle_z = 253;
    frame_routine = frame_picture;
}

void phase_33_tick() {
    frame_routine = frame_final_cloud;
    PointRegisters& p = point_registers;
    p.angle_y = (p.angle_y + 1) & 255;
    p.angle_z = (p.angle_z - 1) & 255;
    p.angle_x = (p.angle_x + 2) & 255;
    // Phase table entries 33 to 39 point here. Starting from the 3000 that phase 29 left, the
    // depth grows by 10 per tick, about 300 per second, so the cloud drifts away.
    p.depth_offset += 10;
}

void frame_greetings() {
    draw_face_and_greeting();
    draw_flying_quads();
    present_frame();
}

void frame_greetings_star() {
    draw_face_and_greeting();
    // The depth swings around 40000 by twice the sine of angle_z, which phase 27 steps by 4 per
    // tick.
    point_registers.depth_offset = 40000 + 2 * sine_table[point_registers.angle_z];
    triangle_mode = 0;
    draw_star_object();
    draw_flying_quads();
    present_frame();
}

void frame_picture() {
    if (!setup_done.picture) {
        host::write_palette(steel_palette.data());
        setup_done.picture = true;
    }
    decay_screen();
    // The offsets are set on every frame; draw_star_cloud in the later phases starts from what is
    // left here.
    point_registers.screen_offset_y = -45;
    point_registers.screen_offset_x = -10;
    draw_picture_quad();
    // This overload takes the string directly, so text_pointer keeps its last greeting.
    draw_text(caption_blurred, work_screen + 172 * screen_width + 155);
    present_frame();
}

void frame_final_cloud() {
    if (!setup_done.final_cloud) {
        // This routine has its own flag, so the steel palette is written once more when the final
        // cloud begins, even after frame_picture wrote it.
        host::write_palette(steel_palette.data());
        setup_done.final_cloud = true;
    }
    decay_screen();
    // Only the y offset changes here; x keeps the -10 that frame_picture set, if it ran.
    point_registers.screen_offset_y = -50;
    draw_star_cloud();
    present_frame();
}

namespace {

uint8_t* bytes_of(const void* p) { return static_cast<uint8_t*>(const_cast<void*>(p)); }

// The captions the text pointer may point at.
const host::StateRegistration greetings_captions{host::StateEntry{
    .order = 400,
    .name = "captions_greetings",
    .targets =
        [](std::vector<host::MemoryRange>& out) {
            // The whole 2D table is listed as one range, so a text_pointer into any of its entries
            // falls inside it.
            out.push_back(host::MemoryRange{bytes_of(greeting_list), sizeof greeting_list, true});
            out.push_back(host::MemoryRange{bytes_of(caption_blurred), sizeof caption_blurred, true});
        },
}};

}  // namespace

}  // namespace ag
