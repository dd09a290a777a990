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

// How the object's positions map back to the units of the file it was read from. Every fit
// since the load is folded in: file = p / scale + offset. Objects that were built, not read,
// have no file units.
struct FileUnits {
  bool known = false;
  double scale = 1.0;
  double offset[3] = {0, 0, 0};

  // Folds in a fit that took p to (p - centre) * scale.
  void after_fit(const FitResult& fit);
  Vec3 to_file(const Vec3& p) const;
};

// Centres the n points on the middle of their bounding box and, in Scale mode, multiplies them
// by the reciprocal estimate of their largest half-extent. n = 0 leaves everything as it is.
FitResult fit_to_unit_cube(Vec3* points, uint32_t n, FitMode mode);

}  // namespace tv
