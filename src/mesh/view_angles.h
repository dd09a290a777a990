// One view of the mesh for the many-view passes (inside faces, front cropping, inside
// vertices, orientation repair): its three turn angles, 1/256 turns each.
#pragma once
#include <cstdint>

namespace tv {

struct ViewAngles {
  uint8_t a0, a1, a2;
};

}  // namespace tv
