// SPDX-License-Identifier: MIT
// The scene script: a tick routine and a frame routine per phase of the show.
// Tick routines run on every tick of their phases: they only add, store and
// compare, and install their frame routine. Frame routines draw one picture
// and end with present_frame.
#pragma once

namespace ag {

// Tick routines (named after the first running phase they serve).
void phase_1_tick();
void phase_2_tick();
void phase_3_tick();
void phase_4_tick();
void phase_5_tick();
void phase_6_tick();
void phase_7_tick();
void phase_8_tick();
void phase_9_tick();
void phase_10_tick();
void phase_11_tick();
void phase_13_tick();
void phase_14_tick();
void phase_15_tick();
void phase_17_tick();
void phase_18_tick();
void phase_19_tick();
void phase_20_tick();
void phase_21_tick();
void phase_22_tick();
void phase_23_tick();
void phase_27_tick();
void phase_29_tick();
void phase_33_tick();

// Frame routines.
void frame_flares();
void frame_logo();
void frame_grain();
void frame_word();
void frame_cloud();
void frame_rotozoom_text();
void frame_rotozoom_star();
void frame_star();
void frame_tunnel_text();
void frame_core_text();
void frame_plain_cube();
void frame_tunnel_ball();
void frame_ball();
void frame_greetings();
void frame_greetings_star();
void frame_picture();
void frame_final_cloud();

}  // namespace ag
