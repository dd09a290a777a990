// The renderer's edge walkers on the shared walk of core/edge_walk.h: the float, colour and
// texture policies beside the flat one, and the walk over a span target's region. Included by
// walkers.cpp and by the rasterisers that instantiate it with an inlined span for their hot path.
#pragma once
#include <emmintrin.h>

#include "core/edge_walk.h"
#include "render/raster.h"
#include "render/span_util.h"

namespace tv::walk_detail {

// Supplies the arithmetic by which the shared edge walk carries vertex values down a triangle's
// edges. For each kind of value a policy turns a vertex into a running end (make), derives the
// change per row (step), moves an end by one or several rows (add, add_n) and produces the end a
// span reads (out). The running end keeps x in fixed point throughout; only the copy from out
// holds a whole column. walk ties a policy to the target's region and passes each row with its two
// ends to the span. FloatPolicy and FloatPolicyV do the same sums, in memory and in registers.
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
  // r is the reciprocal of the edge's row count, so each value steps by (b - a) * r. The x that
  // make(b) leaves in s is a position, not a step, and has to be replaced by x_step.
  static End step(const IntVertex& a, const Values& va, const IntVertex& b, const Values& vb, float r) {
    End s = make(b, vb), sa = make(a, va);
    __m128 rr = _mm_set1_ps(r);
    // The aligned loads and stores need n and uvz on 16-byte boundaries, which the end type itself
    // must guarantee because s and sa are plain locals.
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
  // Short distances repeat add, so the floats round exactly as they would walking row by row;
  // longer ones take a single product, which may differ in the last bits. The integer x comes out
  // the same either way.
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
    // The shift rounds towards minus infinity: 5632 (5.5 columns) gives 5 and -512 (-0.5) gives
    // -1. It acts on a copy, since dropping the fraction from e itself would bend the edge on
    // later rows.
    o.x = e.x >> f;
    return o;
  }
};

// The float walker with its end values held in registers, for spans inlined into the walk.
struct FloatEdge {
  __m128 n, uvz;  // (nx, ny, nz, 0), (u, v, z, 0)
  // Carries 10 fraction bits while walking and a whole column once returned by out.
  int32_t x;
};
// Mirrors FloatPolicy operation for operation, including the switch at kRunningSumLimit. A change
// to the arithmetic of one belongs in the other too, or inlined spans and called spans would draw
// different pixels.
struct FloatPolicyV {
  using End = FloatEdge;
  using Values = FloatVertexValues;
  static constexpr int f = 10;
  static End make(const IntVertex& p, const Values& v) {
    // _mm_set_ps takes its lanes from high to low, hence the reversed order: nx and u land in lane
    // 0.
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
  // r16 is r * 32768, so shifting by 7 leaves 8 fraction bits: a difference of 100 over 4 rows has
  // r16 = 8192, and 819200 >> 7 = 6400, which is 25 * 256. The product is formed in 64 bits so it
  // cannot overflow before the shift. Negative steps round down.
  static int32_t value_step(int32_t diff, int64_t r16) { return int32_t((int64_t(diff) * r16) >> 7); }
  static End step(const IntVertex& a, const Values& va, const IntVertex& b, const Values& vb, float r) {
    const int64_t r16 = cvt_round(32768.0f * r);
    End s;
    for (int k = 0; k < 4; ++k) s.c[k] = value_step(vb.c[k] - va.c[k], r16);
    s.u = value_step(vb.texel.u - va.texel.u, r16);
    s.v = value_step(vb.texel.v - va.texel.v, r16);
    // Unlike the values, x is multiplied in float and rounded before the shift. With columns
    // saturated to 16 bits the difference is at most 65535, and 65535 * 32768 = 2147450880 still
    // fits an int32 at r = 1.
    s.x = cvt_round(float(b.x - a.x) * 32768.0f * r) >> 7;
    return s;
  }
  static void add(End& e, const End& s) {
    for (int k = 0; k < 4; ++k) e.c[k] = wrap_add(e.c[k], s.c[k]);
    e.u = wrap_add(e.u, s.u), e.v = wrap_add(e.v, s.v), e.x = wrap_add(e.x, s.x);
  }
  // No running-sum branch is needed here: wrapping integer sums and products agree for every n.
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
  // Views the end as an int32 array starting at t1u. x must stay the last field, because step
  // fills lanes 0 to 6 in a loop and sets x separately.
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
    // Rounds to nearest where the colour walker shifts down: a difference of -1 with r = 1/3 gives
    // -85 here and -86 there.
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

// The lane loops depend on these sizes. Vertex values have one int32 fewer than an end because the
// column comes from the IntVertex.
static_assert(sizeof(TextureEnd) == 8 * sizeof(int32_t));
static_assert(sizeof(TextureVertexValues) == 7 * sizeof(int32_t));

// The walk of core/edge_walk.h over the rows of the target's region, handing the target on.
template <class P, class Span>
inline void walk(const IntVertex vin[3], const typename P::Values vals[3], const SpanTarget& t, Span span) {
  // Only the rows are limited here; left and right never reach walk_rows, so the span must clip
  // columns itself.
  walk_rows<P>(vin[0], vin[1], vin[2], vals[0], vals[1], vals[2], t.region.top, t.region.bottom,
               [&](int32_t row, const typename P::End& a, const typename P::End& b) { span(t, row, a, b); });
}

}  // namespace tv::walk_detail
