// The view state the renderer reads and the handlers change: rotation angles, zoom and the
// matrices built from them each frame.
#pragma once
#include <cstdint>

#include "core/math.h"

namespace tv {

struct ViewState {
  uint32_t rotationAngles[3] = {0, 0, 0};  // 0: about y, 1: about z, 2: about x; 1/256 turns
  float zoomScale = 200.0f;
  Mat3 rotationMatrix{};
  Mat3 viewMatrix{};
};

}  // namespace tv
