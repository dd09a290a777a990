// The ray/triangle test shared by the ray-cast shadow image and the inside-vertex marking:
// Moller-Trumbore with the program's reciprocal estimate and its fixed tolerances.
//
// The determinant is never compared with a threshold: its reciprocal estimate of 0 is +inf, and
// inf * 0 or inf - inf make non-numbers, which fail every comparison below and so miss. A ray
// parallel to the triangle's plane therefore never hits it.
#pragma once
#include "core/math.h"
#include "core/types.h"

namespace tv {

struct RayHit {
  bool hit = false;
  float t = 0.0f, u = 0.0f, v = 0.0f;
};

// The test on a triangle given as its first vertex and its two edges e1 = c1 - c0, e2 = c2 - c0
// (computed in float exactly as the test would). bounded: a hit needs 0.000001 < t <= tMax;
// unbounded: any t.
inline RayHit ray_triangle_test_edges(const Vec3& o, const Vec3& d, const Vec3& c0, const Vec3& e1, const Vec3& e2,
                                      bool bounded, float tMax) {
  RayHit r;
  // p = d x e2
  const float px = d.y * e2.z - d.z * e2.y, py = d.z * e2.x - d.x * e2.z, pz = d.x * e2.y - d.y * e2.x;
  const float det = e1.x * px + e1.y * py + e1.z * pz;
  const float inv = rcp_estimate(det);
  const float sx = o.x - c0.x, sy = o.y - c0.y, sz = o.z - c0.z;
  const float u = (sx * px + sy * py + sz * pz) * inv;
  if (!(u > -0.0001f && u <= 1.0001f)) return r;
  // q = s x e1
  const float qx = sy * e1.z - sz * e1.y, qy = sz * e1.x - sx * e1.z, qz = sx * e1.y - sy * e1.x;
  const float v = (d.x * qx + d.y * qy + d.z * qz) * inv;
  if (!(v > -0.0001f && u + v <= 1.0001f)) return r;
  const float t = (e2.x * qx + e2.y * qy + e2.z * qz) * inv;
  r.t = t, r.u = u, r.v = v;
  r.hit = !bounded || (t > 0.000001f && t <= tMax);
  return r;
}

// The test on the triangle (c0, c1, c2) from origin o along direction d.
inline RayHit ray_triangle_test(const Vec3& o, const Vec3& d, const Vec3& c0, const Vec3& c1, const Vec3& c2,
                                bool bounded, float tMax = 0.0f) {
  const Vec3 e1 = {c1.x - c0.x, c1.y - c0.y, c1.z - c0.z}, e2 = {c2.x - c0.x, c2.y - c0.y, c2.z - c0.z};
  return ray_triangle_test_edges(o, d, c0, e1, e2, bounded, tMax);
}

}  // namespace tv
