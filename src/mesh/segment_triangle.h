// The segment-triangle test of the edge passes (Moller-Trumbore with the processor's
// reciprocal estimate), shared by the passes and by the tests' plain versions of them, and
// its four-lane form, which gives every lane the bits of the one-face test.
#pragma once
#include <xmmintrin.h>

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

// Four triangles at once, as lanes: the first corner v0 and the two sides e1 = v1 - v0 and
// e2 = v2 - v0 that the one-face test computes first, each axis as four floats
// (v0x[4], v0y[4], v0z[4], e1x[4] .. e2z[4]).
struct Triangles4 {
  float c[9][4];
};

// Puts triangle (v0, v1, v2) into lane `lane`, its sides rounded as the one-face test rounds
// them.
inline void set_triangle(Triangles4& tri, int lane, const Vec3& v0, const Vec3& v1, const Vec3& v2) {
  const Vec3 e1 = vec3_sub(v1, v0), e2 = vec3_sub(v2, v0);
  const float f[9] = {v0.x, v0.y, v0.z, e1.x, e1.y, e1.z, e2.x, e2.y, e2.z};
  for (int k = 0; k < 9; ++k) tri.c[k][lane] = f[k];
}

// The test above on four triangles: bit i of the result is set when triangle i is hit, and
// lane i of `t` then holds its distance. Each lane goes through the very operations of the
// one-face test in the same order (products, then the sums from the left, the one estimate
// of 1 / det), and the packed estimate gives each lane the scalar estimate's bits, so every
// lane's answer and distance are the one-face test's to the bit. Only the early exits differ:
// they are taken when no lane is left.
inline int segment_hits_triangles4(const Vec3& o, const Vec3& d, float length, const Triangles4& tri, __m128& t) {
  const __m128 dx = _mm_set1_ps(d.x), dy = _mm_set1_ps(d.y), dz = _mm_set1_ps(d.z);
  const __m128 x0 = _mm_load_ps(tri.c[0]), y0 = _mm_load_ps(tri.c[1]), z0 = _mm_load_ps(tri.c[2]);
  const __m128 e1x = _mm_load_ps(tri.c[3]), e1y = _mm_load_ps(tri.c[4]), e1z = _mm_load_ps(tri.c[5]);
  const __m128 e2x = _mm_load_ps(tri.c[6]), e2y = _mm_load_ps(tri.c[7]), e2z = _mm_load_ps(tri.c[8]);
  const __m128 px = _mm_sub_ps(_mm_mul_ps(dy, e2z), _mm_mul_ps(dz, e2y));
  const __m128 py = _mm_sub_ps(_mm_mul_ps(dz, e2x), _mm_mul_ps(dx, e2z));
  const __m128 pz = _mm_sub_ps(_mm_mul_ps(dx, e2y), _mm_mul_ps(dy, e2x));
  const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, px), _mm_mul_ps(e1y, py)), _mm_mul_ps(e1z, pz));
  const __m128 inv = rcp_estimate4(det);
  const __m128 tx = _mm_sub_ps(_mm_set1_ps(o.x), x0), ty = _mm_sub_ps(_mm_set1_ps(o.y), y0),
               tz = _mm_sub_ps(_mm_set1_ps(o.z), z0);
  const __m128 u =
      _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(tx, px), _mm_mul_ps(ty, py)), _mm_mul_ps(tz, pz)), inv);
  __m128 pass = _mm_and_ps(_mm_cmpgt_ps(u, _mm_set1_ps(-0.0001f)), _mm_cmple_ps(u, _mm_set1_ps(1.0001f)));
  if (_mm_movemask_ps(pass) == 0) return 0;
  const __m128 qx = _mm_sub_ps(_mm_mul_ps(ty, e1z), _mm_mul_ps(tz, e1y));
  const __m128 qy = _mm_sub_ps(_mm_mul_ps(tz, e1x), _mm_mul_ps(tx, e1z));
  const __m128 qz = _mm_sub_ps(_mm_mul_ps(tx, e1y), _mm_mul_ps(ty, e1x));
  const __m128 v =
      _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, qx), _mm_mul_ps(dy, qy)), _mm_mul_ps(dz, qz)), inv);
  pass = _mm_and_ps(pass, _mm_and_ps(_mm_cmpgt_ps(v, _mm_set1_ps(-0.0001f)),
                                     _mm_cmple_ps(_mm_add_ps(u, v), _mm_set1_ps(1.0001f))));
  if (_mm_movemask_ps(pass) == 0) return 0;
  t = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, qx), _mm_mul_ps(e2y, qy)), _mm_mul_ps(e2z, qz)), inv);
  pass = _mm_and_ps(pass, _mm_and_ps(_mm_cmpgt_ps(t, _mm_set1_ps(0.000001f)),
                                     _mm_cmple_ps(t, _mm_set1_ps(length * kSegmentEndSlack))));
  return _mm_movemask_ps(pass);
}

}  // namespace tv
