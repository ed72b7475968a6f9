// SPDX-License-Identifier: MIT
// Phases 6 to 13, in fire_palette: the star cloud turning in front of the
// shaking group picture, the rotozoomed plasma with trails and captions, and
// the star object.
#include "effects2d/rotozoom.h"
#include "effects2d/text.h"
#include "host/machine/display.h"
#include "render3d/flying_quads.h"
#include "render3d/mesh_objects.h"
#include "render3d/point.h"
#include "render3d/star_cloud.h"
#include "render3d/triangle.h"
#include "runtime/buffers.h"
#include "runtime/screen.h"
#include "runtime/timeline.h"
#include "script/palettes.h"
#include "script/scene_state.h"
#include "script/scenes.h"
#include "host/machine/state_registry.h"

namespace ag {

namespace {

const char caption_in_love[] = "we are in love";
const char caption_without[] = " without love ";
const char caption_living[] = "living love";

// Angles wrap to 0..255. For example, 250 + 23 gives 17, and 5 - 12 gives 249.
int32_t add_angle(int32_t angle, int step) { return (angle + step) & 255; }
uint8_t add_byte(uint8_t value, int step) { return static_cast<uint8_t>(value + step); }
// Only the low byte of rotozoom_angle is stepped.
void step_rotozoom_angle(int step) {
    // The upper bits are kept: 0x1FE stepped by 4 gives 0x102, not 0x202.
    rotozoom_angle = (rotozoom_angle & ~0xFF) | ((rotozoom_angle + step) & 0xFF);
}

}  // namespace

// Phase ticks run in the timer interrupt and only change shared state and frame_routine. The frame
// routines below read that state in the frame loop.
void phase_6_tick() {
    PointRegisters& p = point_registers;
    p.angle_x = add_angle(p.angle_x, 23);
    scene.quad_spin = add_byte(scene.quad_spin, -2);
    p.angle_y = add_angle(p.angle_y, 13);
    scene.spin_angle = add_byte(scene.spin_angle, 1);
    scene.cloud_angle_y = add_byte(scene.cloud_angle_y, -1);
    scene.cloud_angle_x = add_byte(scene.cloud_angle_x, -2);
    // The quad settings are written again on every tick, so the frames do not depend on what
    // earlier phases left in them.
    quad_depth_bias = -200;
    quad_count = 4;
    quad_y_shift = 0;
    frame_routine = frame_cloud;
}

void phase_7_tick() {
    PointRegisters& p = point_registers;
    step_rotozoom_angle(2);
    scene.spin_angle = add_byte(scene.spin_angle, 4);
    scene.quad_spin = add_byte(scene.quad_spin, -2);
    p.angle_x = add_angle(p.angle_x, 22);
    p.angle_y = add_angle(p.angle_y, 15);
    // The distance grows by 100 per tick, about 3000 per second at 30 Hz. frame_cloud adds it to a
    // base depth of 300.
    scene.cloud_distance += 100;
    frame_routine = frame_cloud;
}

void phase_8_tick() {
    PointRegisters& p = point_registers;
    step_rotozoom_angle(1);
    scene.spin_angle = add_byte(scene.spin_angle, -1);
    scene.quad_spin = add_byte(scene.quad_spin, -2);
    p.angle_x = add_angle(p.angle_x, 22);
    p.angle_y = add_angle(p.angle_y, 13);
    quad_depth_bias = -200;
    quad_count = 4;
    quad_y_shift = 0;
    // The caption is handed over as a pointer into this file's array, one of the ranges registered
    // below.
    text_pointer = reinterpret_cast<const uint8_t*>(caption_in_love);
    frame_routine = frame_rotozoom_text;
}

void phase_9_tick() {
    PointRegisters& p = point_registers;
    step_rotozoom_angle(10);
    scene.spin_angle = add_byte(scene.spin_angle, -5);
    scene.quad_spin = add_byte(scene.quad_spin, 17);
    p.angle_x = add_angle(p.angle_x, -12);
    p.angle_y = add_angle(p.angle_y, 3);
    text_pointer = reinterpret_cast<const uint8_t*>(caption_without);
    quad_y_shift = 0;
    frame_routine = frame_rotozoom_text;
}

void phase_10_tick() {
    PointRegisters& p = point_registers;
    step_rotozoom_angle(4);
    scene.spin_angle = add_byte(scene.spin_angle, 1);
    p.angle_x = add_angle(p.angle_x, 2);
    p.angle_y = add_angle(p.angle_y, -3);
    quad_count = 5;
    text_pointer = reinterpret_cast<const uint8_t*>(caption_living);
    frame_routine = frame_rotozoom_star;
}

void phase_11_tick() {
    PointRegisters& p = point_registers;
    // The rotozoom angle steps by one only when the add of 3 to spin_angle carries, about once in
    // 86 ticks.
    if (add_with_carry(scene.spin_angle, 3)) step_rotozoom_angle(1);
    p.angle_x = add_angle(p.angle_x, 4);
    p.angle_y = add_angle(p.angle_y, -1);
    quad_count = 2;
    frame_routine = frame_star;
}

void phase_13_tick() {
    PointRegisters& p = point_registers;
    p.angle_z = add_angle(p.angle_z, 3);
    p.angle_x = add_angle(p.angle_x, 4);
    p.angle_y = add_angle(p.angle_y, -1);
    quad_count = 2;
    frame_routine = frame_star;
}

void frame_cloud() {
    // The fire palette is written only on the first frame that reaches this routine; the flag
    // keeps later frames from rewriting it.
    if (!setup_done.cloud) {
        host::write_palette(fire_palette.data());
        setup_done.cloud = true;
    }
    // The order matters: the old frame is faded, the shaking picture is added on top of it, and
    // then the stars and quads are drawn over both.
    decay_screen();
    add_shaking_picture();
    PointRegisters& p = point_registers;
    p.depth_offset = 300 + scene.cloud_distance;
    p.angle_x = scene.cloud_angle_x;
    p.angle_y = scene.cloud_angle_y;
    // The cloud's angles come from scene, not from the angles that the phase ticks step in
    // point_registers.
    p.angle_z = scene.spin_angle;
    // The screen offsets are what the previous frame's last flare left.
    draw_star_cloud();
    // The angle_z register is shared: the cloud is drawn with spin_angle, then it is switched to
    // quad_spin for the quads.
    p.angle_z = scene.quad_spin;
    draw_flying_quads();
    present_frame();
}

void frame_rotozoom_text() {
    decay_screen();
    // The small layer is halved before the rotozoomer paints into it again, so its older pixels
    // leave fading trails.
    halve_small_screen();
    point_registers.angle_z = scene.spin_angle;
    draw_rotozoom(plasma_buffer);
    add_small_screen();
    // The caption starts at row 40, column 70 of the frame.
    draw_text(work_screen + 40 * screen_width + 70);
    point_registers.angle_z = scene.quad_spin;
    draw_flying_quads();
    present_frame();
}

void frame_rotozoom_star() {
    decay_screen();
    halve_small_screen();
    point_registers.angle_z = scene.spin_angle;
    draw_rotozoom(plasma_buffer);
    add_small_screen();
    // Depth and triangle mode are set on every frame before the star object is drawn.
    point_registers.depth_offset = 40000;
    triangle_mode = 1;
    draw_star_object();
    // Here the caption sits lower, at row 80, so it clears the star.
    draw_text(work_screen + 80 * screen_width + 70);
    draw_flying_quads();
    present_frame();
}

void frame_star() {
    decay_screen();
    triangle_mode = 1;
    point_registers.depth_offset = 40000;
    draw_star_object();
    draw_flying_quads();
    present_frame();
}

namespace {

// The const is cast away only to build the memory ranges below.
uint8_t* bytes_of(const void* p) { return static_cast<uint8_t*>(const_cast<void*>(p)); }

// The captions the text pointer may point at.
const host::StateRegistration cloud_rotozoom_captions{host::StateEntry{
    .order = 400,
    .name = "captions_cloud_rotozoom",
    .targets =
        [](std::vector<host::MemoryRange>& out) {
            out.push_back(host::MemoryRange{bytes_of(caption_in_love), sizeof caption_in_love, true});
            out.push_back(host::MemoryRange{bytes_of(caption_without), sizeof caption_without, true});
            out.push_back(host::MemoryRange{bytes_of(caption_living), sizeof caption_living, true});
        },
}};

}  // namespace

}  // namespace ag
