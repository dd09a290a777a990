// Placing points in the cube [-1, 1]^3: every loader, builder and refresh uses it.
#pragma once
#include <cstdint>

#include "core/types.h"

namespace tv {

enum class FitMode { Scale, CentreOnly };  // CentreOnly is the 'ocen' mode

struct FitResult {
  float scale = 1.0f;    // the factor applied (1 in CentreOnly mode)
  Vec3 centre{};         // the centre that was removed
  float halfExtent = 0;  // the largest half-extent before scaling
};

// Centres the n points on the middle of their bounding box and, in Scale mode, multiplies them
// by the reciprocal estimate of their largest half-extent. n = 0 leaves everything as it is.
FitResult fit_to_unit_cube(Vec3* points, uint32_t n, FitMode mode);

}  // namespace tv
