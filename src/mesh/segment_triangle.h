// The segment-triangle test of the edge passes, shared by the passes and by the tests' plain
// versions of them, and its four-lane form, which gives every lane the bits of the one-face
// test: the ray/triangle test of core/ray_triangle.h with the segment's end as its bound.
#pragma once
#include <xmmintrin.h>

#include "core/math.h"
#include "core/ray_triangle.h"

namespace tv {

constexpr float kSegmentEndSlack = 1.0f + 1.0f / 1024.0f;

// Tests the segment from `o` along the unit direction `d` with length `length` against the
// triangle (v0, v1, v2), on both sides: the ray/triangle test of core/ray_triangle.h bounded
// by length * kSegmentEndSlack. On a hit returns true and sets `t`, the distance along `d`
// (also set when only the bound fails). The barycentric bounds keep a tolerance of 0.0001 so
// that an edge passing through a face's side counts as piercing it; an edge whose far end
// (o + length d) lies on the face counts too: it has t = length in exact terms, but the two
// estimates (of 1 / length in d and of 1 / det) move t by up to 3.1 * 2^-12 of it either way,
// and the bound allows 2^-10 more, so such an edge hits on every processor. A zero
// determinant makes u a non-number, and every comparison with a non-number fails, so such a
// face never hits.
inline bool segment_hits_triangle(const Vec3& o, const Vec3& d, float length, const Vec3& v0, const Vec3& v1,
                                  const Vec3& v2, float& t) {
  const RayHit h = ray_triangle_test(o, d, v0, v1, v2, false);
  if (!h.hit) return false;
  t = h.t;
  return t > 0.000001f && t <= length * kSegmentEndSlack;
}

// The test above on the four triangles of `tri`: bit i of the result is set when triangle i is
// hit, and lane i of `t` then holds its distance, to the bit of the one-face test.
inline int segment_hits_triangles4(const Vec3& o, const Vec3& d, float length, const Triangles4& tri, __m128& t) {
  const __m128 o4[3] = {_mm_set1_ps(o.x), _mm_set1_ps(o.y), _mm_set1_ps(o.z)};
  const __m128 d4[3] = {_mm_set1_ps(d.x), _mm_set1_ps(d.y), _mm_set1_ps(d.z)};
  return ray_hits_triangles4<true>(o4, d4, tri, _mm_set1_ps(length * kSegmentEndSlack), t);
}

}  // namespace tv
