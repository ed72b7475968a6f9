// Phases 14 to 22: plasma streaming through the tunnels, the cube frame and
// the spiked ball.
#include "host/display.h"
#include "runtime/screen.h"
#include "runtime/timeline.h"
#include "script/palettes.h"
#include "script/scene_state.h"
#include "script/scenes.h"

namespace ag {

void phase_14_tick() { frame_routine = frame_tunnel_text; }
void phase_15_tick() { frame_routine = frame_tunnel_text; }
void phase_17_tick() { frame_routine = frame_core_text; }
void phase_18_tick() { frame_routine = frame_core_text; }
void phase_19_tick() { frame_routine = frame_plain_cube; }
void phase_20_tick() { frame_routine = frame_plain_cube; }
void phase_21_tick() { frame_routine = frame_tunnel_ball; }
void phase_22_tick() { frame_routine = frame_ball; }

void frame_tunnel_text() {
    if (!setup_done.tunnel_text) {
        host::write_palette(steel_palette.data());
        setup_done.tunnel_text = true;
    }
    decay_screen();
    present_frame();
}

void frame_core_text() {
    if (!setup_done.core_text) {
        host::write_palette(rose_palette.data());
        setup_done.core_text = true;
    }
    decay_screen();
    present_frame();
}

void frame_plain_cube() {
    if (!setup_done.plain_cube) {
        host::write_palette(rose_palette.data());
        setup_done.plain_cube = true;
    }
    decay_screen();
    present_frame();
}

void frame_tunnel_ball() {
    if (!setup_done.tunnel_ball) {
        host::write_palette(fire_palette.data());
        setup_done.tunnel_ball = true;
    }
    decay_screen();
    present_frame();
}

void frame_ball() {
    decay_screen();
    present_frame();
}

}  // namespace ag
