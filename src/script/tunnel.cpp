// SPDX-License-Identifier: MIT
// Phases 14 to 22: plasma streaming through the tunnels, with captions, the
// cube frame and the spiked ball. Each tunnel look builds its own plasma
// texture once, on its first frame.
#include "effects2d/plasma.h"
#include "effects2d/text.h"
#include "effects2d/tunnel.h"
#include "host/machine/display.h"
#include "render3d/flying_quads.h"
#include "render3d/mesh_objects.h"
#include "render3d/point.h"
#include "render3d/triangle.h"
#include "runtime/screen.h"
#include "runtime/timeline.h"
#include "script/palettes.h"
#include "script/scene_state.h"
#include "script/scenes.h"
#include "host/machine/state_registry.h"

namespace ag {

namespace {

// Each caption goes to the screen through text_pointer, so its storage must last for the whole
// run.
const char caption_see_me[] = "    see me";
const char caption_see_inside[] = "see you inside";
const char caption_here[] = "love is here";
const char caption_for_us[] = "love is for us";

// One tick of a tunnel scene: the texture offsets slide, the flares turn.
void tunnel_step(int dv, int du, uint32_t quads, int dz, int dx, int dy) {
    // The casts wrap both offsets modulo 256: from 0, a dv of -1 gives 255.
    tunnel_v_offset = static_cast<uint8_t>(tunnel_v_offset + dv);
    tunnel_u_offset = static_cast<uint8_t>(tunnel_u_offset + du);
    // Stored outright rather than added, so every tick of a phase fixes the count of flares.
    quad_count = quads;
    PointRegisters& p = point_registers;
    // Each angle is masked to 0..255, so a negative step wraps as well: 2 + -7 gives 251.
    p.angle_z = (p.angle_z + dz) & 255;
    p.angle_x = (p.angle_x + dx) & 255;
    p.angle_y = (p.angle_y + dy) & 255;
}

// The frame routine's draw_text reads the caption through text_pointer, so each tick re-aims it
// before its frame is drawn.
void set_caption(const char* text) { text_pointer = reinterpret_cast<const uint8_t*>(text); }

// The objects replace the tunnel pixels under them; the flares add on top.
void draw_object_over(void (*draw_object)()) {
    // Set on every call, since frame_logo leaves triangle_mode at 2 and another value would
    // otherwise carry over.
    triangle_mode = 0;
    point_registers.depth_offset = 30000;
    draw_object();
}

}  // namespace

void phase_14_tick() {
    // Like every tick here, it installs its frame routine again on each tick and then moves the
    // offsets and angles by the phase's own steps.
    frame_routine = frame_tunnel_text;
    tunnel_step(-1, -2, 1, 3, 4, -1);
    set_caption(caption_see_me);
}

void phase_15_tick() {
    frame_routine = frame_tunnel_text;
    tunnel_step(-1, 4, 5, 5, 4, -5);
    set_caption(caption_see_inside);
}

void phase_17_tick() {
    frame_routine = frame_core_text;
    tunnel_step(-2, -1, 2, 3, 4, -1);
    set_caption(caption_here);
}

void phase_18_tick() {
    frame_routine = frame_core_text;
    tunnel_step(2, 1, 4, -7, 4, -1);
    set_caption(caption_for_us);
}

void phase_19_tick() {
    frame_routine = frame_plain_cube;
    tunnel_step(-2, -1, 1, 3, 4, -1);
}

void phase_20_tick() {
    frame_routine = frame_plain_cube;
    tunnel_step(2, 1, 2, 6, -4, 2);
}

void phase_21_tick() {
    frame_routine = frame_tunnel_ball;
    tunnel_step(2, 1, 1, 3, 4, -1);
}

void phase_22_tick() {
    frame_routine = frame_ball;
    tunnel_step(0, 0, 1, 3, 4, -1);
}

void frame_tunnel_text() {
    // setup_done is not cleared during a run, so the palette and the plasma are built on the first
    // frame of this look only.
    if (!setup_done.tunnel_text) {
        host::write_palette(steel_palette.data());
        build_plasma_2();
        setup_done.tunnel_text = true;
    }
    decay_screen();
    draw_tunnel();
    // The caption from text_pointer lands 170 rows down and 40 pixels in on work_screen.
    draw_text(work_screen + 170 * screen_width + 40);
    draw_flying_quads();
    present_frame();
}

void frame_core_text() {
    if (!setup_done.core_text) {
        build_plasma_4();
        host::write_palette(rose_palette.data());
        setup_done.core_text = true;
    }
    decay_screen();
    draw_tunnel_core();
    // Here the caption sits at row 30, column 140.
    draw_text(work_screen + 30 * screen_width + 140);
    draw_flying_quads();
    present_frame();
}

void frame_plain_cube() {
    if (!setup_done.plain_cube) {
        build_plasma_1();
        host::write_palette(rose_palette.data());
        setup_done.plain_cube = true;
    }
    decay_screen();
    draw_tunnel_plain();
    // The cube is drawn after the tunnel and before the flares, so it covers the tunnel and the
    // flares add on top of it.
    draw_object_over(draw_cube_frame_object);
    draw_flying_quads();
    present_frame();
}

void frame_tunnel_ball() {
    if (!setup_done.tunnel_ball) {
        build_plasma_3();
        host::write_palette(fire_palette.data());
        setup_done.tunnel_ball = true;
    }
    decay_screen();
    draw_tunnel();
    draw_object_over(draw_spiked_ball_object);
    draw_flying_quads();
    present_frame();
}

// Without set-up or tunnel, it keeps whatever palette was last written; after phase 21 that is
// fire_palette.
void frame_ball() {
    decay_screen();
    draw_object_over(draw_spiked_ball_object);
    draw_flying_quads();
    present_frame();
}

namespace {

// Casts away const only because MemoryRange takes a plain byte pointer.
uint8_t* bytes_of(const void* p) { return static_cast<uint8_t*>(const_cast<void*>(p)); }

// The captions the text pointer may point at.
const host::StateRegistration tunnel_captions{host::StateEntry{
    .order = 400,
    .name = "captions_tunnel",
    .targets =
        [](std::vector<host::MemoryRange>& out) {
            // sizeof covers the whole array, its terminating zero included.
            out.push_back(host::MemoryRange{bytes_of(caption_see_me), sizeof caption_see_me, true});
            out.push_back(host::MemoryRange{bytes_of(caption_see_inside), sizeof caption_see_inside, true});
            out.push_back(host::MemoryRange{bytes_of(caption_here), sizeof caption_here, true});
            out.push_back(host::MemoryRange{bytes_of(caption_for_us), sizeof caption_for_us, true});
        },
}};

}  // namespace

}  // namespace ag
