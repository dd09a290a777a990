// fit_to_unit_cube: centring and scaling points into the cube [-1, 1]^3.
#include "core/fit.h"

#include <algorithm>

#include "core/math.h"

namespace tv {

void FileUnits::after_fit(const FitResult& fit) {
  // p_before = p_after / s + c, and file = p_before / scale + offset.
  offset[0] += double(fit.centre.x) / scale;
  offset[1] += double(fit.centre.y) / scale;
  offset[2] += double(fit.centre.z) / scale;
  scale *= double(fit.scale);
}

Vec3 FileUnits::to_file(const Vec3& p) const {
  return {float(double(p.x) / scale + offset[0]), float(double(p.y) / scale + offset[1]),
          float(double(p.z) / scale + offset[2])};
}

FitResult fit_to_unit_cube(Vec3* p, uint32_t n, FitMode mode) {
  FitResult r;
  if (n == 0) return r;
  Vec3 lo = p[0], hi = p[0];
  for (uint32_t i = 1; i < n; ++i) {
    lo = {std::min(lo.x, p[i].x), std::min(lo.y, p[i].y), std::min(lo.z, p[i].z)};
    hi = {std::max(hi.x, p[i].x), std::max(hi.y, p[i].y), std::max(hi.z, p[i].z)};
  }
  const Vec3 half{(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
  r.centre = {hi.x - half.x, hi.y - half.y, hi.z - half.z};
  r.halfExtent = std::max(half.x, std::max(half.y, half.z));
  r.scale = mode == FitMode::CentreOnly ? 1.0f : rcp_estimate(r.halfExtent);
  // A single point or a flat degenerate object has no extent: keep it centred, unscaled,
  // so no infinity reaches the vertices.
  if (!(r.halfExtent > 0) || !(r.scale < 3.4e38f)) r.scale = 1.0f;
  for (uint32_t i = 0; i < n; ++i)
    p[i] = {(p[i].x - r.centre.x) * r.scale, (p[i].y - r.centre.y) * r.scale, (p[i].z - r.centre.z) * r.scale};
  return r;
}

}  // namespace tv
