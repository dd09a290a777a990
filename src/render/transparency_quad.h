// Four pixels at a time for the additive spans (glass, glass-texture, weighted transparency,
// depth peeling): the interpolated values of four neighbouring pixels in structure-of-arrays
// form, the three lights with every colour lane broadcast, the lighting of four pixels with a
// per-pixel choice between the front and the behind formula, the bilinear texel of four pixels,
// and the saturating add of four pixels. The last group of a span may hold fewer than four
// pixels; its unused lanes are computed but never stored.
#pragma once
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "render/transparency_spans.h"

namespace tv {

// Values of four neighbouring pixels: lane i is pixel x + i.
struct Pixels4 {
  __m128 nx, ny, nz, u, v, z;
};

// The walk of a begun float span four pixels at a time. `group(x, count, pixels)` shades
// columns x .. x + count - 1 (count 1 to 4). Spans begin (and are mostly rejected) before any
// per-span set-up such as the light broadcasts is paid for.
template <class Group>
inline void for_each_group(const FloatSpanWalk& w, Group&& group) {
  alignas(16) float n[4], dn[4], uvz[4], duvz[4];
  _mm_store_ps(n, w.n), _mm_store_ps(dn, w.dn), _mm_store_ps(uvz, w.uvz), _mm_store_ps(duvz, w.duvz);
  const __m128 lane = _mm_setr_ps(0.f, 1.f, 2.f, 3.f), four = _mm_set1_ps(4.f);
  auto start = [&](float v, float d) { return _mm_add_ps(_mm_set1_ps(v), _mm_mul_ps(lane, _mm_set1_ps(d))); };
  auto step = [&](float d) { return _mm_mul_ps(four, _mm_set1_ps(d)); };
  Pixels4 p{start(n[0], dn[0]), start(n[1], dn[1]), start(n[2], dn[2]),
            start(uvz[0], duvz[0]), start(uvz[1], duvz[1]), start(uvz[2], duvz[2])};
  const Pixels4 s{step(dn[0]), step(dn[1]), step(dn[2]), step(duvz[0]), step(duvz[1]), step(duvz[2])};
  for (int32_t x = w.left; x < w.right; x += 4) {
    group(x, std::min(4, w.right - x), p);
    p.nx = _mm_add_ps(p.nx, s.nx), p.ny = _mm_add_ps(p.ny, s.ny), p.nz = _mm_add_ps(p.nz, s.nz);
    p.u = _mm_add_ps(p.u, s.u), p.v = _mm_add_ps(p.v, s.v), p.z = _mm_add_ps(p.z, s.z);
  }
}

// The lights with every scalar broadcast: direction components and colour lanes (blue, green,
// red) of q1, q2, q3.
struct Lights4 {
  __m128 dx[3], dy[3], dz[3];
  __m128 q1[3][3], q2[3][3], q3[3][3];
};
inline Lights4 load_lights4(const LightInputs& in) {
  Lights4 s;
  for (int k = 0; k < 3; ++k) {
    const TableLight& l = in.table[k];
    s.dx[k] = _mm_set1_ps(l.direction[0]), s.dy[k] = _mm_set1_ps(l.direction[1]), s.dz[k] = _mm_set1_ps(l.direction[2]);
    for (int c = 0; c < 3; ++c) {
      s.q1[k][c] = _mm_set1_ps(l.q1[c]), s.q2[k][c] = _mm_set1_ps(l.q2[c]), s.q3[k][c] = _mm_set1_ps(l.q3[c]);
    }
  }
  return s;
}
// The broadcast lights of a span: those the target carries, else built into `local`. Spans on a
// fine mesh are a few pixels long, so building them per span would cost about as much as the
// pixels.
inline const Lights4& span_lights4(const SpanTarget& t, Lights4& local) {
  if (t.lights4) return *t.lights4;
  local = load_lights4(*t.lights);
  return local;
}

// Unit normals of four pixels: n scaled by the reciprocal-square-root estimate of |m|^2, m = n
// plus the bump offset (px, py) when there is one.
struct Normals4 {
  __m128 x, y, z;
};
inline Normals4 unit_normals4(const Pixels4& p, __m128 px, __m128 py) {
  const __m128 mx = _mm_add_ps(p.nx, px), my = _mm_add_ps(p.ny, py);
  const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(mx, mx), _mm_mul_ps(my, my)), _mm_mul_ps(p.nz, p.nz));
  const __m128 rs = rsqrt_estimate4(len2);
  return {_mm_mul_ps(p.nx, rs), _mm_mul_ps(p.ny, rs), _mm_mul_ps(p.nz, rs)};
}

// How the lighting of a model is formed, per light L and channel c, from delta d:
//   front:  d^FrontPower * q3 (+ q2 when FrontQ2)
//   behind: (ClampBehind ? max(d, 0) : d) * q1 + q2
// ClampEach clamps each light's value to 255 before the maximum (glass); otherwise the maximum
// is clamped afterwards. Either way the result lies in [0, 255] and non-numbers become 0.
struct LightModel {
  int frontPower;
  bool frontQ2, clampBehind, clampEach;
};

struct Colour4 {
  __m128 c[3];  // blue, green, red; lane i is pixel x + i
};

inline __m128 select4(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

template <LightModel M>
inline Colour4 light4(const Lights4& L, const Normals4& N, __m128 front) {
  const int fronts = _mm_movemask_ps(front);
  const __m128 limit = _mm_set1_ps(255.f), zero = _mm_setzero_ps();
  Colour4 acc{{zero, zero, zero}};
  for (int k = 0; k < 3; ++k) {
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(L.dx[k], N.x), _mm_mul_ps(L.dy[k], N.y)), _mm_mul_ps(L.dz[k], N.z));
    const __m128 p = M.frontPower == 16 ? pow16(d) : pow8(d);
    const __m128 db = M.clampBehind ? _mm_max_ps(d, zero) : d;
    for (int c = 0; c < 3; ++c) {
      __m128 f = zero, b = zero;
      if (fronts != 0) {
        f = _mm_mul_ps(p, L.q3[k][c]);
        if (M.frontQ2) f = _mm_add_ps(f, L.q2[k][c]);
      }
      if (fronts != 0xF) b = _mm_add_ps(_mm_mul_ps(db, L.q1[k][c]), L.q2[k][c]);
      __m128 v = fronts == 0xF ? f : fronts == 0 ? b : select4(front, f, b);
      if (M.clampEach) v = _mm_min_ps(v, limit);
      acc.c[c] = _mm_max_ps(v, acc.c[c]);  // keeps acc where v holds non-numbers
    }
  }
  if (!M.clampEach)
    for (int c = 0; c < 3; ++c) acc.c[c] = _mm_min_ps(acc.c[c], limit);
  return acc;
}

// The bilinear texel of the texture image for four pixels, per channel: coordinates clamped to
// [0, 510] (a non-number becomes 510), the four neighbours weighted by the fractions.
inline Colour4 bilinear4(const uint32_t* texture, __m128 u, __m128 v) {
  const __m128 hi = _mm_set1_ps(510.f), zero = _mm_setzero_ps();
  u = _mm_max_ps(_mm_min_ps(u, hi), zero);
  v = _mm_max_ps(_mm_min_ps(v, hi), zero);
  const __m128i iu = _mm_cvttps_epi32(u), iv = _mm_cvttps_epi32(v);
  const __m128 fu = _mm_sub_ps(u, _mm_cvtepi32_ps(iu)), fv = _mm_sub_ps(v, _mm_cvtepi32_ps(iv));
  const __m128 one = _mm_set1_ps(1.f), gu = _mm_sub_ps(one, fu), gv = _mm_sub_ps(one, fv);
  const __m128 weight[4] = {_mm_mul_ps(gu, gv), _mm_mul_ps(fu, gv), _mm_mul_ps(gu, fv), _mm_mul_ps(fu, fv)};
  alignas(16) int32_t index[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_add_epi32(_mm_slli_epi32(iv, 9), iu));
  // Each pixel's two neighbours of a row come in one 8-byte load; the pairs of the four pixels
  // are then sorted into one vector per corner (left and right, top and bottom row).
  auto pair = [&](int i, int o) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texture + index[i] + o)); };
  __m128i corner[4];
  for (int row = 0; row < 2; ++row) {
    const int o = row * 512;
    const __m128 first = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(0, o), pair(1, o)));
    const __m128 second = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(2, o), pair(3, o)));
    corner[2 * row] = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    corner[2 * row + 1] = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  const __m128i bytes = _mm_set1_epi32(0xFF);
  Colour4 t{{zero, zero, zero}};
  for (int k = 0; k < 4; ++k) {
    const __m128i texel = corner[k];
    for (int c = 0; c < 3; ++c) {
      const __m128 channel = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texel, 8 * c), bytes));
      t.c[c] = _mm_add_ps(t.c[c], _mm_mul_ps(channel, weight[k]));
    }
  }
  return t;
}

// Four pixels from per-channel values in [0, 255] (non-numbers already gone): rounded, packed
// into bytes blue, green, red, and a zero fourth byte.
inline __m128i pack4(const Colour4& v) {
  const __m128i b = _mm_cvtps_epi32(v.c[0]), g = _mm_cvtps_epi32(v.c[1]), r = _mm_cvtps_epi32(v.c[2]);
  return _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(g, 8)), _mm_slli_epi32(r, 16));
}
// The same for the textured models: value rounded, shifted right by 8 (values stay below 2^16,
// so the result is a byte).
inline __m128i pack4_shifted(const Colour4& v) {
  const __m128i b = _mm_srai_epi32(_mm_cvtps_epi32(v.c[0]), 8), g = _mm_srai_epi32(_mm_cvtps_epi32(v.c[1]), 8),
                r = _mm_srai_epi32(_mm_cvtps_epi32(v.c[2]), 8);
  return _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(g, 8)), _mm_slli_epi32(r, 16));
}

// The first `count` (1 to 4) 32-bit values at p in lanes 0 .. count - 1 (the others 0), and
// their store, at exact widths: a wider access could touch pixels of another thread, a wider
// store over the next pixel's slots would make that pixel's load wait for it (a partly
// overlapping store cannot be forwarded), and a copy through a stack buffer would make the
// vector load wait for the scalar stores.
inline __m128i load_lanes4(const void* p, int count) {
  const float* f = static_cast<const float*>(p);
  switch (count) {
    case 1: return _mm_castps_si128(_mm_load_ss(f));
    case 2: return _mm_loadl_epi64(static_cast<const __m128i*>(p));
    case 3:
      return _mm_castps_si128(
          _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(static_cast<const __m128i*>(p))), _mm_load_ss(f + 2)));
    default: return _mm_loadu_si128(static_cast<const __m128i*>(p));
  }
}
inline void store_lanes4(void* p, __m128i v, int count) {
  float* f = static_cast<float*>(p);
  switch (count) {
    case 1: _mm_store_ss(f, _mm_castsi128_ps(v)); return;
    case 2: _mm_storel_epi64(static_cast<__m128i*>(p), v); return;
    case 3:
      _mm_storel_epi64(static_cast<__m128i*>(p), v);
      _mm_store_ss(f + 2, _mm_castsi128_ps(_mm_unpackhi_epi64(v, v)));
      return;
    default: _mm_storeu_si128(static_cast<__m128i*>(p), v);
  }
}

// Adds four packed pixels to the view at p with unsigned byte saturation; only `count` pixels
// are read and written.
inline void add_pixels4(uint32_t* p, int count, __m128i add) {
  store_lanes4(p, _mm_adds_epu8(load_lanes4(p, count), add), count);
}

// Four floats from p, of which only `count` are read (the others are `fill`).
inline __m128 load4(const float* p, int count, float fill) {
  if (count == 4) return _mm_loadu_ps(p);
  static constexpr int32_t kKeep[4][4] = {{-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};
  const __m128 keep = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep[count - 1])));
  const __m128 v = _mm_castsi128_ps(load_lanes4(p, count));
  return _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, _mm_set1_ps(fill)));
}

// The front test of four pixels: d - t <= z < d + t.
inline __m128 at_depth4(__m128 z, __m128 d, float tolerance) {
  const __m128 t = _mm_set1_ps(tolerance);
  return _mm_andnot_ps(_mm_cmpge_ps(_mm_sub_ps(z, t), d), _mm_cmpge_ps(_mm_add_ps(z, t), d));
}

}  // namespace tv
