// The edge-walk template behind the four walkers: the row sort, the long/short edge split and the
// row clipping, with one policy per walker for its end record and per-row steps. Included by
// walkers.cpp and by the rasterisers that instantiate it with an inlined span for their hot path.
//
// Arithmetic that can meet garbage (saturated or non-number vertices) is done in wrapping
// unsigned form or through the SSE conversions, which turn non-numbers and overflow into
// 0x80000000 instead of undefined behaviour; the span fillers clip whatever comes out.
#pragma once
#include <emmintrin.h>

#include <algorithm>
#include <utility>

#include "render/raster.h"
#include "render/span_util.h"

namespace tv::walk_detail {

// Skipping k rows of float values (rows above a region) repeats the per-row additions for up to
// this many rows, so a face split between two regions gets the very values of one unsplit walk;
// only taller skips (saturated vertices) jump by one multiplication.
constexpr int32_t kRunningSumLimit = 2048;

// Per-row step for a fixed-point x: round(dx * 2^f * r).
inline int32_t x_step(int32_t dx, int f, float r) { return cvt_round(float(dx) * float(1 << f) * r); }

struct FlatPolicy {
  using End = FlatEnd;
  using Values = float;
  static constexpr int f = 10;
  static End make(const IntVertex& p, const Values& z) { return {wrap_shl(p.x, f), z}; }
  static End step(const IntVertex& a, const Values& za, const IntVertex& b, const Values& zb, float r) {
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

struct FloatPolicy {
  using End = FloatEnd;
  using Values = FloatVertexValues;
  static constexpr int f = 10;
  static End make(const IntVertex& p, const Values& v) {
    End e;
    e.n[0] = v.n.x, e.n[1] = v.n.y, e.n[2] = v.n.z, e.n[3] = 0.f;
    e.uvz[0] = v.u, e.uvz[1] = v.v, e.uvz[2] = v.z, e.uvz[3] = 0.f;
    e.x = wrap_shl(p.x, f);
    return e;
  }
  static End step(const IntVertex& a, const Values& va, const IntVertex& b, const Values& vb, float r) {
    End s = make(b, vb), sa = make(a, va);
    __m128 rr = _mm_set1_ps(r);
    _mm_store_ps(s.n, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(s.n), _mm_load_ps(sa.n)), rr));
    _mm_store_ps(s.uvz, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(s.uvz), _mm_load_ps(sa.uvz)), rr));
    s.x = x_step(b.x - a.x, f, r);
    return s;
  }
  static void add(End& e, const End& s) {
    _mm_store_ps(e.n, _mm_add_ps(_mm_load_ps(e.n), _mm_load_ps(s.n)));
    _mm_store_ps(e.uvz, _mm_add_ps(_mm_load_ps(e.uvz), _mm_load_ps(s.uvz)));
    e.x = wrap_add(e.x, s.x);
  }
  static void add_n(End& e, const End& s, int32_t k) {
    if (k <= kRunningSumLimit) {
      for (int32_t i = 0; i < k; ++i) add(e, s);
      return;
    }
    __m128 kk = _mm_set1_ps(float(k));
    _mm_store_ps(e.n, _mm_add_ps(_mm_load_ps(e.n), _mm_mul_ps(_mm_load_ps(s.n), kk)));
    _mm_store_ps(e.uvz, _mm_add_ps(_mm_load_ps(e.uvz), _mm_mul_ps(_mm_load_ps(s.uvz), kk)));
    e.x = wrap_add(e.x, wrap_mul(s.x, k));
  }
  static End out(const End& e) {
    End o = e;
    o.x = e.x >> f;
    return o;
  }
};

// The float walker with its end values held in registers, for spans inlined into the walk.
struct FloatEdge {
  __m128 n, uvz;  // (nx, ny, nz, 0), (u, v, z, 0)
  int32_t x;
};
struct FloatPolicyV {
  using End = FloatEdge;
  using Values = FloatVertexValues;
  static constexpr int f = 10;
  static End make(const IntVertex& p, const Values& v) {
    return {_mm_set_ps(0.f, v.n.z, v.n.y, v.n.x), _mm_set_ps(0.f, v.z, v.v, v.u), wrap_shl(p.x, f)};
  }
  static End step(const IntVertex& a, const Values& va, const IntVertex& b, const Values& vb, float r) {
    const End ea = make(a, va), eb = make(b, vb);
    const __m128 rr = _mm_set1_ps(r);
    return {_mm_mul_ps(_mm_sub_ps(eb.n, ea.n), rr), _mm_mul_ps(_mm_sub_ps(eb.uvz, ea.uvz), rr), x_step(b.x - a.x, f, r)};
  }
  static void add(End& e, const End& s) {
    e.n = _mm_add_ps(e.n, s.n);
    e.uvz = _mm_add_ps(e.uvz, s.uvz);
    e.x = wrap_add(e.x, s.x);
  }
  static void add_n(End& e, const End& s, int32_t k) {
    if (k <= kRunningSumLimit) {
      for (int32_t i = 0; i < k; ++i) add(e, s);
      return;
    }
    const __m128 kk = _mm_set1_ps(float(k));
    e.n = _mm_add_ps(e.n, _mm_mul_ps(s.n, kk));
    e.uvz = _mm_add_ps(e.uvz, _mm_mul_ps(s.uvz, kk));
    e.x = wrap_add(e.x, wrap_mul(s.x, k));
  }
  static End out(const End& e) { return {e.n, e.uvz, e.x >> f}; }
};

// The colour walker scales its reciprocal into a 16-bit integer and steps by integer products,
// so a one-row edge (r = 1, scale 32768) steps by exactly 256 per unit.
struct ColourPolicy {
  using End = ColourEnd;
  using Values = ColourVertexValues;
  static constexpr int f = 8;
  static End make(const IntVertex& p, const Values& v) {
    return {{wrap_shl(v.c[0], 8), wrap_shl(v.c[1], 8), wrap_shl(v.c[2], 8), wrap_shl(v.c[3], 8)},
            wrap_shl(v.texel.u, 8), wrap_shl(v.texel.v, 8), wrap_shl(p.x, f)};
  }
  static int32_t value_step(int32_t diff, int64_t r16) { return int32_t((int64_t(diff) * r16) >> 7); }
  static End step(const IntVertex& a, const Values& va, const IntVertex& b, const Values& vb, float r) {
    const int64_t r16 = cvt_round(32768.0f * r);
    End s;
    for (int k = 0; k < 4; ++k) s.c[k] = value_step(vb.c[k] - va.c[k], r16);
    s.u = value_step(vb.texel.u - va.texel.u, r16);
    s.v = value_step(vb.texel.v - va.texel.v, r16);
    s.x = cvt_round(float(b.x - a.x) * 32768.0f * r) >> 7;
    return s;
  }
  static void add(End& e, const End& s) {
    for (int k = 0; k < 4; ++k) e.c[k] = wrap_add(e.c[k], s.c[k]);
    e.u = wrap_add(e.u, s.u), e.v = wrap_add(e.v, s.v), e.x = wrap_add(e.x, s.x);
  }
  static void add_n(End& e, const End& s, int32_t n) {
    for (int k = 0; k < 4; ++k) e.c[k] = wrap_add(e.c[k], wrap_mul(s.c[k], n));
    e.u = wrap_add(e.u, wrap_mul(s.u, n)), e.v = wrap_add(e.v, wrap_mul(s.v, n));
    e.x = wrap_add(e.x, wrap_mul(s.x, n));
  }
  static End out(const End& e) {
    End o = e;
    o.x = e.x >> f;
    return o;
  }
};

struct TexturePolicy {
  using End = TextureEnd;
  using Values = TextureVertexValues;
  static constexpr int f = 8;
  static constexpr int kCount = 8;  // t1u .. z, x as one int32 array
  static int32_t* lanes(End& e) { return &e.t1u; }
  static const int32_t* lanes(const End& e) { return &e.t1u; }
  static End make(const IntVertex& p, const Values& v) {
    return {wrap_shl(v.t1u, 8), wrap_shl(v.t1v, 8), wrap_shl(v.t2u, 8), wrap_shl(v.t2v, 8),
            wrap_shl(v.eu, 8),  wrap_shl(v.ev, 8),  wrap_shl(v.z, 8),   wrap_shl(p.x, f)};
  }
  static End step(const IntVertex& a, const Values& va, const IntVertex& b, const Values& vb, float r) {
    const float s256 = 256.0f * r;
    const int32_t* pa = &va.t1u;
    const int32_t* pb = &vb.t1u;
    End s;
    int32_t* ps = lanes(s);
    for (int k = 0; k < 7; ++k) ps[k] = cvt_round(float(pb[k] - pa[k]) * s256);
    s.x = x_step(b.x - a.x, f, r);
    return s;
  }
  static void add(End& e, const End& s) {
    for (int k = 0; k < kCount; ++k) lanes(e)[k] = wrap_add(lanes(e)[k], lanes(s)[k]);
  }
  static void add_n(End& e, const End& s, int32_t n) {
    for (int k = 0; k < kCount; ++k) lanes(e)[k] = wrap_add(lanes(e)[k], wrap_mul(lanes(s)[k], n));
  }
  static End out(const End& e) {
    End o = e;
    o.x = e.x >> f;
    return o;
  }
};

static_assert(sizeof(TextureEnd) == 8 * sizeof(int32_t));
static_assert(sizeof(TextureVertexValues) == 7 * sizeof(int32_t));

template <class P, class Span>
void walk(const IntVertex vin[3], const typename P::Values vals[3], const SpanTarget& t, Span span) {
  int i0 = 0, i1 = 1, i2 = 2;
  // Bubble of compare-and-swap steps, strictly greater only: equal rows keep their order.
  if (vin[i0].y > vin[i1].y) std::swap(i0, i1);
  if (vin[i1].y > vin[i2].y) std::swap(i1, i2);
  if (vin[i0].y > vin[i1].y) std::swap(i0, i1);
  const IntVertex &v0 = vin[i0], &v1 = vin[i1], &v2 = vin[i2];
  const int32_t y0 = v0.y, y1 = v1.y, y2 = v2.y;
  if (y0 == y2 || y2 <= t.region.top || y0 >= t.region.bottom) return;

  using End = typename P::End;
  const End longStep = P::step(v0, vals[i0], v2, vals[i2], rcp_estimate(float(y2 - y0)));
  End longEnd = P::make(v0, vals[i0]);
  int32_t longRow = y0;
  auto advance_long = [&](int32_t row) {
    if (row > longRow) {
      P::add_n(longEnd, longStep, row - longRow);
      longRow = row;
    }
  };
  auto run_part = [&](const IntVertex& a, const typename P::Values& va, const IntVertex& b,
                      const typename P::Values& vb) {
    const int32_t first = std::max(a.y, t.region.top), last = std::min(b.y, t.region.bottom);
    if (first >= last) return;
    const End shortStep = P::step(a, va, b, vb, rcp_estimate(float(b.y - a.y)));
    End shortEnd = P::make(a, va);
    if (first > a.y) P::add_n(shortEnd, shortStep, first - a.y);
    advance_long(first);
    for (int32_t row = first; row < last; ++row) {
      span(t, row, P::out(longEnd), P::out(shortEnd));
      P::add(longEnd, longStep);
      P::add(shortEnd, shortStep);
      ++longRow;
    }
  };
  // Both edges start at vertex 0; the short edge restarts at vertex 1 for the lower part.
  if (y1 > y0) run_part(v0, vals[i0], v1, vals[i1]);
  if (y2 > y1) run_part(v1, vals[i1], v2, vals[i2]);
}


}  // namespace tv::walk_detail
