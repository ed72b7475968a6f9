// SPDX-License-Identifier: MIT
#include "script/scene_state.h"
#include "host/machine/state_registry.h"

namespace ag {

SceneState scene{};
SetupFlags setup_done{};

void reset_scene_state() {
    scene = SceneState{};
    setup_done = SetupFlags{};
}

namespace {

using host::MemoryRange;
using host::StateEntry;
using host::StateIo;

const host::StateRegistration scene_state_entry{StateEntry{
    .order = 360,
    .name = "scene",
    .reset = reset_scene_state,
    .transfer =
        [](StateIo& io) {
            io.pod(scene);
            io.pod(setup_done);
        },
}};

}  // namespace

}  // namespace ag
