// SPDX-License-Identifier: MIT
#include "script/scene_state.h"
#include "host/machine/state_registry.h"

namespace ag {

// Built from the struct's initializers at load time, before any reset runs.
SceneState scene{};
SetupFlags setup_done{};

// Writes the initializer values back into every scene field and clears every set-up flag.
void reset_scene_state() {
    scene = SceneState{};
    setup_done = SetupFlags{};
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

// Order 360 among the registered entries; transfer saves and loads the fields in exactly this
// sequence, so that sequence and the fields' types make up the saved layout.
const host::StateRegistration scene_state_entry{StateEntry{
    .order = 360,
    .name = "scene",
    .reset = reset_scene_state,
    .transfer =
        [](StateIo& io) {
            // Field by field: greeting_index picks a line of greeting_list.
            io.pod(scene.step_fraction);
            io.pod(scene.logo_timer);
            io.pod(scene.grain_level);
            io.pod(scene.word_timer);
            io.pod(scene.spin_angle);
            io.pod(scene.cloud_angle_x);
            io.pod(scene.cloud_angle_y);
            io.pod(scene.quad_spin);
            io.pod(scene.cloud_distance);
            // greeting_index is kept between 0 and 67, the rows greeting_list has.
            io.in_range(scene.greeting_index, 0, greeting_count - 1, "greeting");
            io.pod(scene.anim_fraction);
            // The seven set-up flags follow in this order.
            for (bool* f : {&setup_done.cloud, &setup_done.tunnel_text, &setup_done.core_text, &setup_done.plain_cube,
                            &setup_done.tunnel_ball, &setup_done.picture, &setup_done.final_cloud})
                io.flag(*f);
        },
}};

}  // namespace

}  // namespace ag
