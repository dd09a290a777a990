// The segment-triangle test of the edge passes (Moller-Trumbore with the processor's
// reciprocal estimate), shared by the passes and by the tests' plain versions of them.
#pragma once
#include "core/math.h"

namespace tv {

constexpr float kSegmentEndSlack = 1.0f + 1.0f / 1024.0f;

// Tests the segment from `o` along the unit direction `d` with length `length` against the
// triangle (v0, v1, v2), on both sides. On a hit returns true and sets `t`, the distance along
// `d`. The barycentric bounds keep a tolerance of 0.0001 so that an edge passing through a
// face's side counts as piercing it; an edge whose far end (o + length d) lies on the face
// counts too. A zero determinant makes u a
// non-number, and every comparison with a non-number fails, so such a face never hits.
inline bool segment_hits_triangle(const Vec3& o, const Vec3& d, float length, const Vec3& v0, const Vec3& v1,
                                  const Vec3& v2, float& t) {
  const Vec3 e1 = vec3_sub(v1, v0), e2 = vec3_sub(v2, v0);
  const Vec3 p = vec3_cross(d, e2);
  const float inv = rcp_estimate(vec3_dot(e1, p));
  const Vec3 tv = vec3_sub(o, v0);
  const float u = vec3_dot(tv, p) * inv;
  if (!(u > -0.0001f && u <= 1.0001f)) return false;
  const Vec3 q = vec3_cross(tv, e1);
  const float v = vec3_dot(d, q) * inv;
  if (!(v > -0.0001f && u + v <= 1.0001f)) return false;
  t = vec3_dot(e2, q) * inv;
  // An edge whose far end lies on the face has t = length in exact terms, but the two
  // estimates (of 1 / length in d and of 1 / det) move t by up to 3.1 * 2^-12 of it either
  // way: the bound allows 2^-10 more, so such an edge hits on every processor.
  return t > 0.000001f && t <= length * kSegmentEndSlack;
}

}  // namespace tv
