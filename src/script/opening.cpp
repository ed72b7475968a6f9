// Phases 1 to 5: flying flares, the group's logo, grain, a word.
#include "runtime/screen.h"
#include "runtime/timeline.h"
#include "script/scenes.h"

namespace ag {

void phase_1_tick() { frame_routine = frame_flares; }
void phase_2_tick() { frame_routine = frame_logo; }
void phase_3_tick() { frame_routine = frame_grain; }
void phase_4_tick() { frame_routine = frame_grain; }
void phase_5_tick() { frame_routine = frame_word; }

void frame_flares() {
    clear_screen();
    present_frame();
}

void frame_logo() {
    decay_screen();
    present_frame();
}

void frame_grain() {
    decay_screen();
    present_frame();
}

void frame_word() {
    decay_screen();
    present_frame();
}

}  // namespace ag
