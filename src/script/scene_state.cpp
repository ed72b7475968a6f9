// SPDX-License-Identifier: MIT
#include "script/scene_state.h"

namespace ag {

SceneState scene{};
SetupFlags setup_done{};

void reset_scene_state() {
    scene = SceneState{};
    setup_done = SetupFlags{};
}

}  // namespace ag
