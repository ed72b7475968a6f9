// Phases 6 to 13: the star cloud over the shaking picture, the rotozoomed
// plasma with captions, and the star object.
#include "host/display.h"
#include "runtime/screen.h"
#include "runtime/timeline.h"
#include "script/palettes.h"
#include "script/scene_state.h"
#include "script/scenes.h"

namespace ag {

void phase_6_tick() { frame_routine = frame_cloud; }
void phase_7_tick() { frame_routine = frame_cloud; }
void phase_8_tick() { frame_routine = frame_rotozoom_text; }
void phase_9_tick() { frame_routine = frame_rotozoom_text; }
void phase_10_tick() { frame_routine = frame_rotozoom_star; }
void phase_11_tick() { frame_routine = frame_star; }
void phase_13_tick() { frame_routine = frame_star; }

void frame_cloud() {
    if (!setup_done.cloud) {
        host::write_palette(fire_palette.data());
        setup_done.cloud = true;
    }
    decay_screen();
    present_frame();
}

void frame_rotozoom_text() {
    decay_screen();
    present_frame();
}

void frame_rotozoom_star() {
    decay_screen();
    present_frame();
}

void frame_star() {
    decay_screen();
    present_frame();
}

}  // namespace ag
