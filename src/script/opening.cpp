// SPDX-License-Identifier: MIT
// Phases 1 to 5, in rose_palette: a single flying flare on black, more flares
// while the group's name flashes up and fades, grain that grows stronger, and
// the flares sinking off the screen under a word.
#include "effects2d/plasma.h"
#include "effects2d/text.h"
#include "render3d/flying_quads.h"
#include "render3d/point.h"
#include "render3d/triangle.h"
#include "runtime/buffers.h"
#include "runtime/screen.h"
#include "runtime/timeline.h"
#include "script/scene_state.h"
#include "script/scenes.h"
#include "host/machine/state_registry.h"

namespace ag {

namespace {

const char logo_text[] = "vuox";
const char word_text[] = "vivi";

// The flares' path follows angle_z, their orientation angle_x and angle_y.
void advance_quad_angles() {
    point_registers.angle_x = (point_registers.angle_x + 1) & 255;
    point_registers.angle_y = (point_registers.angle_y + 1) & 255;
    point_registers.angle_z = (point_registers.angle_z - 1) & 255;
}

void step_quad_count() { quad_count += add_with_carry(scene.step_fraction, 10); }

// plasma_phase += 4; its carry lowers grain_level, never below 1.
void step_grain_level() {
    if (add_with_carry(plasma_phase, 4)) {
        scene.grain_level = static_cast<uint8_t>(scene.grain_level - 1);
        if (scene.grain_level < 1) scene.grain_level = 1;
    }
}

}  // namespace

void phase_1_tick() {
    advance_quad_angles();
    frame_routine = frame_flares;
}

void phase_2_tick() {
    advance_quad_angles();
    step_quad_count();
    scene.logo_timer = static_cast<uint8_t>(scene.logo_timer + 1);
    if (scene.logo_timer >= 40) scene.logo_timer = 50;
    frame_routine = frame_logo;
}

void phase_3_tick() {
    advance_quad_angles();
    grain_shift = scene.grain_level;
    step_grain_level();
    plasma_count_2 = static_cast<uint8_t>(plasma_count_2 + 9);
    plasma_count_1 = static_cast<uint8_t>(plasma_count_1 - 2);
    plasma_phase = static_cast<uint8_t>(plasma_phase + 2);
    step_quad_count();
    frame_routine = frame_grain;
}

void phase_4_tick() {
    point_registers.angle_x = (point_registers.angle_x + 3) & 255;
    point_registers.angle_y = (point_registers.angle_y + 2) & 255;
    point_registers.angle_z = (point_registers.angle_z - 4) & 255;
    grain_shift = scene.grain_level;
    step_grain_level();
    plasma_count_2 = static_cast<uint8_t>(plasma_count_2 + 58);
    plasma_count_1 = static_cast<uint8_t>(plasma_count_1 + 7);
    plasma_phase = static_cast<uint8_t>(plasma_phase + 6);
    step_quad_count();
    frame_routine = frame_grain;
}

void phase_5_tick() {
    advance_quad_angles();
    quad_y_shift += 2;
    scene.word_timer = static_cast<uint8_t>(scene.word_timer + 1);
    frame_routine = frame_word;
}

void frame_flares() {
    clear_screen();
    quad_count = 1;
    draw_flying_quads();
    present_frame();
}

void frame_logo() {
    decay_screen();
    draw_flying_quads();
    if (scene.logo_timer < 40) {
        // The name is drawn into text_buffer again on every frame and mapped
        // onto a 200x80 rectangle from its 70x40 texel corner.
        draw_text_256(logo_text);
        texture_base = text_buffer;
        TriangleParams& t = triangle_params;
        t.tri_x[0] = 60, t.tri_y[0] = 60, t.tri_u[0] = 0, t.tri_v[0] = 0;
        t.tri_x[1] = 260, t.tri_y[1] = 60, t.tri_u[1] = 70, t.tri_v[1] = 0;
        t.tri_x[2] = 260, t.tri_y[2] = 140, t.tri_u[2] = 70, t.tri_v[2] = 40;
        triangle_mode = 2;
        draw_triangle();
        t.tri_x[1] = 60, t.tri_y[1] = 140, t.tri_u[1] = 0, t.tri_v[1] = 40;
        draw_triangle();
    }
    present_frame();
}

void frame_grain() {
    decay_screen();
    draw_grain();
    draw_flying_quads();
    present_frame();
}

void frame_word() {
    decay_screen();
    if (scene.word_timer < 50) draw_text(word_text, work_screen + 70 * screen_width + 120);
    draw_flying_quads();
    present_frame();
}

namespace {

uint8_t* bytes_of(const void* p) { return static_cast<uint8_t*>(const_cast<void*>(p)); }

// The captions the text pointer may point at.
const host::StateRegistration opening_captions{host::StateEntry{
    .order = 400,
    .name = "captions_opening",
    .targets =
        [](std::vector<host::MemoryRange>& out) {
            out.push_back(host::MemoryRange{bytes_of(logo_text), sizeof logo_text, true});
            out.push_back(host::MemoryRange{bytes_of(word_text), sizeof word_text, true});
        },
}};

}  // namespace

}  // namespace ag
