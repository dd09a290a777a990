// Bodies of the two spans on the hot path of draw model 15, the nearest-depth pre-pass span and
// the Phong span, as inline functions so that the quadrant rasteriser can walk faces with them
// inlined into the row loop; phong_spans.cpp exports them under their table names.
//
// The Phong span works on four pixels at once in structure-of-arrays form: lane i is column
// left + i. Values are advanced by i * step from the span start instead of i repeated additions,
// which differs from a strict running sum only in the last bits of the float values.
#pragma once
#include <emmintrin.h>

#include "render/raster.h"
#include "render/span_util.h"

namespace tv {

namespace float_span_detail {

inline float clamp_nan_low(float v, float lo, float hi) {
  // max/min return their second operand for a non-number, so NaN lands on `lo`.
  return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_set_ss(lo)), _mm_set_ss(hi)));
}

// Interpolation set-up of a float span: the left end (advanced past clipped columns) and steps.
struct FloatSpanStart {
  float n[3], uvz[3];
  float dn[3], duvz[3];
};
inline FloatSpanStart float_span_start(const FloatEnd& a, const FloatEnd& b, const SpanRange& s) {
  FloatSpanStart f;
  const float r = rcp_estimate(float(s.length));
  const float clip = float(s.clipped);
  for (int k = 0; k < 3; ++k) {
    f.dn[k] = (b.n[k] - a.n[k]) * r;
    f.duvz[k] = (b.uvz[k] - a.uvz[k]) * r;
    f.n[k] = a.n[k] + f.dn[k] * clip;
    f.uvz[k] = a.uvz[k] + f.duvz[k] * clip;
  }
  return f;
}

inline __m128 lane_index() { return _mm_set_ps(3.f, 2.f, 1.f, 0.f); }

}  // namespace float_span_detail

using namespace float_span_detail;

// Pixels of the Phong span waiting to be lit, four at a time. Spans on a fine mesh are a few
// pixels long, so lighting each span's pixels in its own four-lane group would leave most lanes
// idle; the queue gathers the pixels that pass the depth window from any number of spans and
// lights them four at a time, writing them in the order they passed (so a later face still wins).
struct alignas(16) PhongQueue {
  float nx[4], ny[4], nz[4];
  uint32_t* pixel[4];
  int count = 0;
};

// Lights the queued pixels (lanes past count are computed and dropped) and empties the queue.
inline void flush_phong_queue(PhongQueue& q, const LightInputs& L) {
  if (q.count == 0) return;
  const __m128 nx = _mm_load_ps(q.nx), ny = _mm_load_ps(q.ny), nz = _mm_load_ps(q.nz);
  const __m128 cap = _mm_set1_ps(65535.0f);
  const __m128 rs = rsqrt_estimate4(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz)));
  const __m128 Nx = _mm_mul_ps(nx, rs), Ny = _mm_mul_ps(ny, rs), Nz = _mm_mul_ps(nz, rs);
  __m128 cb = _mm_setzero_ps(), cg = _mm_setzero_ps(), cr = _mm_setzero_ps();
  for (int l = 0; l < 3; ++l) {
    const float(*c)[4] = L.splat[l];
    const __m128 delta = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Nx, _mm_load_ps(c[0])), _mm_mul_ps(Ny, _mm_load_ps(c[1]))),
                                    _mm_mul_ps(Nz, _mm_load_ps(c[2])));
    __m128 d8 = _mm_mul_ps(delta, delta);
    d8 = _mm_mul_ps(d8, d8);
    d8 = _mm_mul_ps(d8, d8);
    // (delta q1 + q2 + delta^8 q3) x material, at most 65535; the maximum over the lights from 0.
    auto lane = [&](int k) {
      const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(delta, _mm_load_ps(c[3 + k])), _mm_load_ps(c[6 + k])),
                                  _mm_mul_ps(d8, _mm_load_ps(c[9 + k])));
      return _mm_min_ps(_mm_mul_ps(v, _mm_load_ps(L.materialSplat[k])), cap);
    };
    cb = _mm_max_ps(cb, lane(0));
    cg = _mm_max_ps(cg, lane(1));
    cr = _mm_max_ps(cr, lane(2));
  }
  // Round, saturate to 32767 (packs), shift right by 8: a channel reaches at most 127.
  auto channel = [](__m128 c) {
    const __m128i i = _mm_cvtps_epi32(c);
    const __m128i sat = _mm_srai_epi16(_mm_packs_epi32(i, i), 8);
    return _mm_and_si128(_mm_unpacklo_epi16(sat, sat), _mm_set1_epi32(0xFF));
  };
  const __m128i colour = _mm_or_si128(_mm_or_si128(channel(cb), _mm_slli_epi32(channel(cg), 8)),
                                      _mm_slli_epi32(channel(cr), 16));
  alignas(16) uint32_t out[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), colour);
  for (int i = 0; i < q.count; ++i) *q.pixel[i] = out[i];
  q.count = 0;
}

// The pixel loop of the Phong span from its (clipped) left column: n0 and dn hold the normal and
// its per-pixel step in lanes 0..2, z0 and dz the depth.
inline void phong_pixels(const SpanTarget& t, int32_t row, const SpanRange& s, __m128 n0, __m128 dn, float z0,
                         float dz1, PhongQueue& queue) {
  const __m128 lanes = lane_index();
  const __m128 dnx1 = _mm_shuffle_ps(dn, dn, 0x00), dny1 = _mm_shuffle_ps(dn, dn, 0x55), dnz1 = _mm_shuffle_ps(dn, dn, 0xAA);
  __m128 nx = _mm_add_ps(_mm_shuffle_ps(n0, n0, 0x00), _mm_mul_ps(lanes, dnx1));
  __m128 ny = _mm_add_ps(_mm_shuffle_ps(n0, n0, 0x55), _mm_mul_ps(lanes, dny1));
  __m128 nz = _mm_add_ps(_mm_shuffle_ps(n0, n0, 0xAA), _mm_mul_ps(lanes, dnz1));
  __m128 z = _mm_add_ps(_mm_set1_ps(z0), _mm_mul_ps(lanes, _mm_set1_ps(dz1)));
  const __m128 four = _mm_set1_ps(4.f);
  const __m128 dnx = _mm_mul_ps(four, dnx1), dny = _mm_mul_ps(four, dny1), dnz = _mm_mul_ps(four, dnz1),
               dz = _mm_set1_ps(4 * dz1);
  const __m128 one = _mm_set1_ps(1.0f);

  const float* nearest = t.nearest + size_t(row) * t.stride;
  uint32_t* px = t.view + size_t(row) * t.stride;
  for (int32_t x = s.left; x < s.right; x += 4) {
    const int32_t count = s.right - x < 4 ? s.right - x : 4;
    __m128 d;
    if (count == 4 || x + 4 <= t.region.right) {
      // Lanes past the span read this thread's own pixels and are masked off below.
      d = _mm_loadu_ps(nearest + x);
    } else {
      alignas(16) float dt[4] = {0, 0, 0, 0};
      for (int i = 0; i < count; ++i) dt[i] = nearest[x + i];
      d = _mm_load_ps(dt);
    }
    const __m128 inside = _mm_andnot_ps(_mm_cmpge_ps(_mm_sub_ps(z, one), d), _mm_cmpge_ps(_mm_add_ps(z, one), d));
    int mask = _mm_movemask_ps(inside) & ((1 << count) - 1);
    if (mask != 0) {
      alignas(16) float lx[4], ly[4], lz[4];
      _mm_store_ps(lx, nx), _mm_store_ps(ly, ny), _mm_store_ps(lz, nz);
      while (mask != 0) {
        const int i = __builtin_ctz(unsigned(mask));
        mask &= mask - 1;
        const int k = queue.count;
        queue.nx[k] = lx[i], queue.ny[k] = ly[i], queue.nz[k] = lz[i];
        queue.pixel[k] = px + x + i;
        if (++queue.count == 4) flush_phong_queue(queue, *t.lights);
      }
    }
    nx = _mm_add_ps(nx, dnx), ny = _mm_add_ps(ny, dny), nz = _mm_add_ps(nz, dnz), z = _mm_add_ps(z, dz);
  }
}

// Phong span of draw model 15: lights the pixels lying within one depth unit of the nearest
// surface of the pre-pass; writes no depth. Column 0 is lit like every other column. Passing
// pixels go through `queue`; the caller flushes it before anything reads the render view.
inline void phong_span_queued(const SpanTarget& t, int32_t row, const FloatEnd& ea, const FloatEnd& eb,
                              PhongQueue& queue) {
  const FloatEnd *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return;
  const FloatSpanStart f = float_span_start(*a, *b, s);
  phong_pixels(t, row, s, _mm_set_ps(0.f, f.n[2], f.n[1], f.n[0]), _mm_set_ps(0.f, f.dn[2], f.dn[1], f.dn[0]),
               f.uvz[2], f.duvz[2], queue);
}

// The same from register-held ends (the walker's FloatPolicyV); the same arithmetic lane by lane.
template <class Edge>
inline void phong_span_edges(const SpanTarget& t, int32_t row, const Edge& ea, const Edge& eb, PhongQueue& queue) {
  const Edge *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return;
  const __m128 r = _mm_set1_ps(rcp_estimate(float(s.length))), clip = _mm_set1_ps(float(s.clipped));
  const __m128 dn = _mm_mul_ps(_mm_sub_ps(b->n, a->n), r), duvz = _mm_mul_ps(_mm_sub_ps(b->uvz, a->uvz), r);
  const __m128 n0 = _mm_add_ps(a->n, _mm_mul_ps(dn, clip)), uvz0 = _mm_add_ps(a->uvz, _mm_mul_ps(duvz, clip));
  phong_pixels(t, row, s, n0, dn, _mm_cvtss_f32(_mm_shuffle_ps(uvz0, uvz0, 0xAA)),
               _mm_cvtss_f32(_mm_shuffle_ps(duvz, duvz, 0xAA)), queue);
}

inline void phong_span_inline(const SpanTarget& t, int32_t row, const FloatEnd& a, const FloatEnd& b) {
  PhongQueue queue;
  phong_span_queued(t, row, a, b, queue);
  flush_phong_queue(queue, *t.lights);
}

// Returns whether the span covers any column of the region: the Phong and bilinear Phong spans
// of the same face and row (the same edge x from the same walk) cover exactly those columns.
inline bool nearest_depth_span_inline(const SpanTarget& t, int32_t row, const FlatEnd& ea, const FlatEnd& eb) {
  const FlatEnd *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return false;
  const float dz = (b->z - a->z) * rcp_estimate(float(s.length));
  const float z0 = a->z + dz * float(s.clipped);
  float* d = t.nearest + size_t(row) * t.stride;
  // min returns its second operand on a non-number, so a NaN fragment leaves the stored value.
  __m128 z = _mm_add_ps(_mm_set1_ps(z0), _mm_mul_ps(lane_index(), _mm_set1_ps(dz)));
  const __m128 dz4 = _mm_set1_ps(4 * dz);
  int32_t x = s.left;
  for (; x + 4 <= s.right; x += 4, z = _mm_add_ps(z, dz4))
    _mm_storeu_ps(d + x, _mm_min_ps(z, _mm_loadu_ps(d + x)));
  if (x == s.right) return true;
  // The last one to three columns. Inside this thread's region the four-wide block is written
  // back whole, the lanes past the span with their own values (no other thread writes there);
  // at the region's right edge it is done pixel by pixel.
  if (x + 4 <= t.region.right) {
    const __m128 old = _mm_loadu_ps(d + x);
    const __m128 keep = _mm_castsi128_ps(
        _mm_cmplt_epi32(_mm_set1_epi32(s.right - x - 1), _mm_set_epi32(3, 2, 1, 0)));
    _mm_storeu_ps(d + x, _mm_or_ps(_mm_and_ps(keep, old), _mm_andnot_ps(keep, _mm_min_ps(z, old))));
    return true;
  }
  alignas(16) float tail[4];
  _mm_store_ps(tail, z);
  for (int i = 0; x < s.right; ++x, ++i)
    if (tail[i] < d[x]) d[x] = tail[i];
  return true;
}

}  // namespace tv
