// Phases 23 to 39: greetings over the animated face, the zooming portrait and
// the star cloud drifting away.
#include "host/display.h"
#include "runtime/screen.h"
#include "runtime/timeline.h"
#include "script/palettes.h"
#include "script/scene_state.h"
#include "script/scenes.h"

namespace ag {

void phase_23_tick() { frame_routine = frame_greetings; }
void phase_27_tick() { frame_routine = frame_greetings_star; }
void phase_29_tick() { frame_routine = frame_picture; }
void phase_33_tick() { frame_routine = frame_final_cloud; }

void frame_greetings() {
    clear_screen();
    present_frame();
}

void frame_greetings_star() {
    clear_screen();
    present_frame();
}

void frame_picture() {
    if (!setup_done.picture) {
        host::write_palette(steel_palette.data());
        setup_done.picture = true;
    }
    clear_screen();
    present_frame();
}

void frame_final_cloud() {
    if (!setup_done.final_cloud) {
        host::write_palette(steel_palette.data());
        setup_done.final_cloud = true;
    }
    decay_screen();
    present_frame();
}

}  // namespace ag
