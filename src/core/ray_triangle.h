// The ray/triangle test of the ray-cast shadow image and of the edge passes' segment test
// (mesh/segment_triangle.h): Moller-Trumbore with the program's reciprocal estimate and its
// fixed tolerances, on one triangle and on four at once.
//
// The determinant is never compared with a threshold: its reciprocal estimate of 0 is +inf, and
// inf * 0 or inf - inf make non-numbers, which fail every comparison below and so miss. A ray
// parallel to the triangle's plane therefore never hits it.
#pragma once
#include <xmmintrin.h>

#include <cmath>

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

// Four triangles at once, as lanes: the first corner c0 and the two sides e1 = c1 - c0 and
// e2 = c2 - c0 that the one-triangle test computes first, each axis as four floats
// (c0x[4], c0y[4], c0z[4], e1x[4] .. e2z[4]).
struct alignas(16) Triangles4 {
  float c[9][4];
};

// Puts triangle (c0, c1, c2) into lane `lane`, its sides rounded as the one-triangle test
// rounds them.
inline void set_triangle(Triangles4& tri, int lane, const Vec3& c0, const Vec3& c1, const Vec3& c2) {
  const Vec3 e1 = {c1.x - c0.x, c1.y - c0.y, c1.z - c0.z}, e2 = {c2.x - c0.x, c2.y - c0.y, c2.z - c0.z};
  const float f[9] = {c0.x, c0.y, c0.z, e1.x, e1.y, e1.z, e2.x, e2.y, e2.z};
  for (int k = 0; k < 9; ++k) tri.c[k][lane] = f[k];
}
// A lane of non-numbers, which no ray hits.
inline void set_no_triangle(Triangles4& tri, int lane) {
  for (int k = 0; k < 9; ++k) tri.c[k][lane] = NAN;
}

// The bounded test on four triangles from one origin, for one ray or for several rays that
// share the origin: the parts that depend on the origin alone (s = o - c0, q = s x e1 and e2.q)
// are worked out once, q and e2.q only once a ray needs them (most tests end on u).
// hits(d, tMax, t): bit i of the result is set when triangle i is hit with
// 0.000001 < t <= tMax, and lane i of `t` then holds its distance. Each lane goes through the
// very operations of the one-triangle test in the same order (products, then the sums from the
// left, the one estimate of 1 / det), and the packed estimate gives each lane the scalar
// estimate's bits, so every lane's answer and distance are the one-triangle test's to the bit.
// Only the early exits differ: they are taken when no lane is left, after the u test and, with
// ExitAfterV, after the v test too (the edge passes gain by it; the shadow rays, whose leaves
// mostly keep a lane there, lose by the branch).
class TrianglesFrom4 {
 public:
  TrianglesFrom4(const __m128 o[3], const Triangles4& tri)
      : e1x_(_mm_load_ps(tri.c[3])), e1y_(_mm_load_ps(tri.c[4])), e1z_(_mm_load_ps(tri.c[5])),
        e2x_(_mm_load_ps(tri.c[6])), e2y_(_mm_load_ps(tri.c[7])), e2z_(_mm_load_ps(tri.c[8])),
        sx_(_mm_sub_ps(o[0], _mm_load_ps(tri.c[0]))), sy_(_mm_sub_ps(o[1], _mm_load_ps(tri.c[1]))),
        sz_(_mm_sub_ps(o[2], _mm_load_ps(tri.c[2]))) {}

  template <bool ExitAfterV>
  int hits(const __m128 d[3], __m128 tMax, __m128& t) {
    const __m128 px = _mm_sub_ps(_mm_mul_ps(d[1], e2z_), _mm_mul_ps(d[2], e2y_));
    const __m128 py = _mm_sub_ps(_mm_mul_ps(d[2], e2x_), _mm_mul_ps(d[0], e2z_));
    const __m128 pz = _mm_sub_ps(_mm_mul_ps(d[0], e2y_), _mm_mul_ps(d[1], e2x_));
    const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x_, px), _mm_mul_ps(e1y_, py)), _mm_mul_ps(e1z_, pz));
    const __m128 inv = rcp_estimate4(det);
    const __m128 u =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(sx_, px), _mm_mul_ps(sy_, py)), _mm_mul_ps(sz_, pz)), inv);
    __m128 pass = _mm_and_ps(_mm_cmpgt_ps(u, _mm_set1_ps(-0.0001f)), _mm_cmple_ps(u, _mm_set1_ps(1.0001f)));
    if (_mm_movemask_ps(pass) == 0) return 0;
    if (!haveQ_) {
      qx_ = _mm_sub_ps(_mm_mul_ps(sy_, e1z_), _mm_mul_ps(sz_, e1y_));
      qy_ = _mm_sub_ps(_mm_mul_ps(sz_, e1x_), _mm_mul_ps(sx_, e1z_));
      qz_ = _mm_sub_ps(_mm_mul_ps(sx_, e1y_), _mm_mul_ps(sy_, e1x_));
      tq_ = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x_, qx_), _mm_mul_ps(e2y_, qy_)), _mm_mul_ps(e2z_, qz_));
      haveQ_ = true;
    }
    const __m128 v =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(d[0], qx_), _mm_mul_ps(d[1], qy_)), _mm_mul_ps(d[2], qz_)), inv);
    pass = _mm_and_ps(pass, _mm_and_ps(_mm_cmpgt_ps(v, _mm_set1_ps(-0.0001f)),
                                       _mm_cmple_ps(_mm_add_ps(u, v), _mm_set1_ps(1.0001f))));
    if constexpr (ExitAfterV) {
      if (_mm_movemask_ps(pass) == 0) return 0;
    }
    t = _mm_mul_ps(tq_, inv);
    pass = _mm_and_ps(pass, _mm_and_ps(_mm_cmpgt_ps(t, _mm_set1_ps(0.000001f)), _mm_cmple_ps(t, tMax)));
    return _mm_movemask_ps(pass);
  }

 private:
  __m128 e1x_, e1y_, e1z_, e2x_, e2y_, e2z_, sx_, sy_, sz_;
  __m128 qx_ = _mm_setzero_ps(), qy_ = qx_, qz_ = qx_, tq_ = qx_;
  bool haveQ_ = false;
};

// The test above for one ray, origin o and direction d broadcast axis by axis.
template <bool ExitAfterV>
inline int ray_hits_triangles4(const __m128 o[3], const __m128 d[3], const Triangles4& tri, __m128 tMax, __m128& t) {
  return TrianglesFrom4(o, tri).hits<ExitAfterV>(d, tMax, t);
}

}  // namespace tv
