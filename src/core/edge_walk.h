// The edge walk every rasteriser of the program shares: the renderer's four walkers and the
// private views of the repair passes. A face's corners are sorted by row, the long edge (top to
// bottom corner) and the short edges beside it are stepped row by row, and a span callback gets
// the two edge ends of each row in region rows [top, bottom). Rows y0 .. y2 - 1 are walked, y2
// never. What an edge end holds and how it steps is a policy; the flat one (x in 22.10 fixed
// point, float depth) is here, the renderer's others are in render/walk.h.
//
// Arithmetic that can meet garbage (saturated or non-number vertices) is done in wrapping
// unsigned form or through the SSE conversions, which turn non-numbers and overflow into
// 0x80000000 instead of undefined behaviour; the spans clip whatever comes out.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <utility>

#include "core/math.h"

namespace tv {

// Round to nearest (ties to even) / truncate; non-numbers and out-of-range values give INT32_MIN.
inline int32_t cvt_round(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }
inline int32_t cvt_trunc(float v) { return _mm_cvttss_si32(_mm_set_ss(v)); }

inline int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t wrap_mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t wrap_shl(int32_t a, int s) { return int32_t(uint32_t(a) << s); }

// Rounds (ties to even) and saturates one float to the 16-bit range: max and min return their
// second operand for a non-number, so NaN lands on -32768 and no conversion can overflow.
inline int32_t round_saturate16(float v) {
  __m128 x = _mm_max_ss(_mm_set_ss(v), _mm_set_ss(-32768.0f));
  x = _mm_min_ss(x, _mm_set_ss(32767.0f));
  return _mm_cvtss_si32(x);
}

// A row end of the flat walk: x in whole pixels, float z.
struct FlatEnd {
  int32_t x;
  float z;
};

namespace walk_detail {

// Skipping k rows of float values (rows above a region) repeats the per-row additions for up to
// this many rows, so a face split between two regions gets the very values of one unsplit walk;
// only taller skips (saturated vertices) jump by one multiplication.
constexpr int32_t kRunningSumLimit = 2048;

// Per-row step for a fixed-point x: round(dx * 2^f * r).
inline int32_t x_step(int32_t dx, int f, float r) { return cvt_round(float(dx) * float(1 << f) * r); }

// Edge x in 22.10 fixed point, z as float. Vertices are anything with integer x and y.
struct FlatPolicy {
  using End = FlatEnd;
  using Values = float;
  static constexpr int f = 10;
  template <class V>
  static End make(const V& p, const Values& z) {
    return {wrap_shl(p.x, f), z};
  }
  template <class V>
  static End step(const V& a, const Values& za, const V& b, const Values& zb, float r) {
    return {x_step(b.x - a.x, f, r), (zb - za) * r};
  }
  static void add(End& e, const End& s) {
    e.x = wrap_add(e.x, s.x);
    e.z += s.z;
  }
  static void add_n(End& e, const End& s, int32_t k) {
    e.x = wrap_add(e.x, wrap_mul(s.x, k));
    if (k <= kRunningSumLimit) {
      for (int32_t i = 0; i < k; ++i) e.z += s.z;
    } else {
      e.z += s.z * float(k);
    }
  }
  static End out(const End& e) { return {e.x >> f, e.z}; }
};

// Faces whose every row is empty: walked (each span sees equal ends and returns), or left out
// before any step is made (corners in one column, where both edges keep that x on every row;
// two rows with the lone corner on top, where both edges leave that corner's x together).
enum class EmptyFaces { Walk, Skip };

// Walks the face (p0, p1, p2) with per-corner values q0..q2 and calls span(row, a, b) for rows
// [top, bottom), a on the long edge and b on the short one.
template <class P, EmptyFaces Empty = EmptyFaces::Walk, class V, class Span>
inline void walk_rows(const V& p0, const V& p1, const V& p2, const typename P::Values& q0,
                      const typename P::Values& q1, const typename P::Values& q2, int32_t top, int32_t bottom,
                      Span&& span) {
  using Values = typename P::Values;
  const V* v[3] = {&p0, &p1, &p2};
  const Values* q[3] = {&q0, &q1, &q2};
  // Compare-and-swap on strictly greater rows only, so corners on one row keep their order.
  int i0 = 0, i1 = 1, i2 = 2;
  if (v[i0]->y > v[i1]->y) std::swap(i0, i1);
  if (v[i1]->y > v[i2]->y) std::swap(i1, i2);
  if (v[i0]->y > v[i1]->y) std::swap(i0, i1);
  const V &v0 = *v[i0], &v1 = *v[i1], &v2 = *v[i2];
  const int32_t y0 = v0.y, y1 = v1.y, y2 = v2.y;
  if (y0 == y2 || y2 <= top || y0 >= bottom) return;
  if constexpr (Empty == EmptyFaces::Skip) {
    if (p0.x == p1.x && p1.x == p2.x) return;
    if (y2 - y0 == 1 && y1 != y0) return;
  }

  using End = typename P::End;
  const End longStep = P::step(v0, *q[i0], v2, *q[i2], rcp_estimate(float(y2 - y0)));
  End longEnd = P::make(v0, *q[i0]);
  int32_t longRow = y0;
  auto run_part = [&](const V& a, const Values& va, const V& b, const Values& vb) {
    const int32_t first = a.y > top ? int32_t(a.y) : top, last = b.y < bottom ? int32_t(b.y) : bottom;
    if (first >= last) return;
    const End shortStep = P::step(a, va, b, vb, rcp_estimate(float(b.y - a.y)));
    End shortEnd = P::make(a, va);
    if (first > a.y) P::add_n(shortEnd, shortStep, first - a.y);
    if (first > longRow) {
      P::add_n(longEnd, longStep, first - longRow);
      longRow = first;
    }
    for (int32_t row = first; row < last; ++row) {
      span(row, P::out(longEnd), P::out(shortEnd));
      P::add(longEnd, longStep);
      P::add(shortEnd, shortStep);
      ++longRow;
    }
  };
  // Both edges start at corner 0; the short edge restarts at corner 1 for the lower part.
  if (y1 > y0) run_part(v0, *q[i0], v1, *q[i1]);
  if (y2 > y1) run_part(v1, *q[i1], v2, *q[i2]);
}

}  // namespace walk_detail
}  // namespace tv
