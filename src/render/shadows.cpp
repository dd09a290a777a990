// Shadows: the shadow plane. The projected shadow and the ray-cast span are not built yet.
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

}  // namespace tv
