// Shadows: the shadow plane and the projected shadow of each rasteriser region.
#include "render/shadows.h"

#include "core/math.h"

namespace tv {

void normalize_shadow_plane(Program& program) {
  float* p = program.lights.shadowPlane;
  const float s = rsqrt_estimate(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  p[0] *= s;
  p[1] *= s;
  p[2] *= s;
}

// Does nothing yet: no pixel is darkened.
void draw_projected_shadow(Program&, Region) {}

}  // namespace tv
