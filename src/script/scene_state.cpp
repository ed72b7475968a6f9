#include "script/scene_state.h"

namespace ag {

SceneState scene{};
SetupFlags setup_done{};

void reset_scene_state() {
    scene = SceneState{};
    scene.grain_level = 8;
    scene.anim_fraction = 240;
    setup_done = SetupFlags{};
}

}  // namespace ag
