#include "render3d/point.h"

namespace ag {

PointRegisters point_registers{};
int32_t texcoord_depth = 0;
uint8_t texcoord_base_u = 0;
uint8_t texcoord_base_v = 0;

void reset_point_registers() {
    point_registers = PointRegisters{};
    texcoord_depth = 0;
    texcoord_base_u = 0;
    texcoord_base_v = 0;
}

}  // namespace ag
