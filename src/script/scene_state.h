// SPDX-License-Identifier: MIT
// Scene variables shared by the scene routines, with their start values, and
// the one-time set-up flags of the frame routines.
#pragma once
#include <cstdint>

namespace ag {

// The initializers are the load-time values, so the state is right from the
// program's start even before reset_scene_state() runs.
struct SceneState {
    uint8_t step_fraction = 0;   // carry raises quad_count (2-4) or greeting_index (23-28)
    uint8_t logo_timer = 0;      // ticks of phase 2; the logo shows below 40
    uint8_t grain_level = 8;     // grain strength source, 8 down to 1
    uint8_t word_timer = 0;      // ticks of phase 5; the word shows below 50
    uint8_t spin_angle = 0;      // star cloud Z angle / rotozoom rotation
    uint8_t cloud_angle_x = 0;
    uint8_t cloud_angle_y = 0;
    uint8_t quad_spin = 0;       // angle_z of the flying quads in phases 6-9
    int32_t cloud_distance = 0;  // added to 300 for the star cloud's depth
    int32_t greeting_index = 0;
    uint8_t anim_fraction = 240;  // per-frame accumulator stepping the animation
};

extern SceneState scene;

// The greetings: 68 entries of 12 characters and a zero byte.
constexpr int greeting_count = 68;
extern const char greeting_list[greeting_count][13];

// One flag per frame routine with a one-time set-up; never cleared in a run.
struct SetupFlags {
    bool cloud;
    bool tunnel_text;
    bool core_text;
    bool plain_cube;
    bool tunnel_ball;
    bool picture;
    bool final_cloud;
};

extern SetupFlags setup_done;

// Byte accumulator step: adds `step` to `accumulator` modulo 256 and returns
// 1 when the true sum reached 256 (the carry), else 0.
inline int add_with_carry(uint8_t& accumulator, uint8_t step) {
    unsigned sum = unsigned(accumulator) + step;
    accumulator = static_cast<uint8_t>(sum);
    return sum >= 256 ? 1 : 0;
}

// Start values of every scene variable and flag. step_fraction starts at 0;
// the tunnel precompute leaves its sample count modulo 256 in it.
void reset_scene_state();

}  // namespace ag
