// Float span fillers of the solid quadrant models: the Phong span (15), the bilinear Phong span
// (16) with the bump perturbation of "R Ph bumps", the nearest-depth pre-pass span, and the
// geometry span used by the next-mesh deformation. Also the bilinear texel both Phong models and
// the transparency spans read.
//
// The Phong span works on four pixels at once in structure-of-arrays form: lane i is column
// left + i. Values are advanced by i * step from the span start instead of i repeated additions,
// which differs from a strict running sum only in the last bits of the float values.
#include <emmintrin.h>
#include <smmintrin.h>

#include "render/raster.h"
#include "render/span_util.h"

namespace tv {

namespace {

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

const __m128 kLaneIndex = _mm_set_ps(3.f, 2.f, 1.f, 0.f);

}  // namespace

void bilinear_texel(const uint32_t* texture, float u, float v, float out[4]) {
  u = clamp_nan_low(u, 0.f, 510.f);
  v = clamp_nan_low(v, 0.f, 510.f);
  const int32_t iu = cvt_trunc(u), iv = cvt_trunc(v);
  const float fu = u - float(iu), fv = v - float(iv);
  const float w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
  const uint32_t t[4] = {texture[texel_index(iv, iu)], texture[texel_index(iv, iu + 1)],
                         texture[texel_index(iv + 1, iu)], texture[texel_index(iv + 1, iu + 1)]};
  for (int c = 0; c < 4; ++c) {
    float sum = 0.f;
    for (int k = 0; k < 4; ++k) sum += w[k] * float((t[k] >> (8 * c)) & 0xFF);
    out[c] = sum;
  }
}

__attribute__((target("sse4.1"))) BumpOffset bump_perturbation(const uint8_t* h, float u, float v, float scale) {
  u = clamp_nan_low(u, 2.f, 510.f);
  v = clamp_nan_low(v, 2.f, 510.f);
  const int32_t iu = _mm_cvtt_ss2si(_mm_set_ss(u)), iv = _mm_cvtt_ss2si(_mm_set_ss(v));
  const float fu = u - float(iu), fv = v - float(iv);
  const __m128 w = _mm_set_ps(fu * fv, (1 - fu) * fv, fu * (1 - fv), (1 - fu) * (1 - fv));
  auto at = [&](int32_t row, int32_t col) { return h[texel_index(row, col)]; };
  alignas(16) float gx[4], gy[4];
  const int32_t rows[4] = {iv, iv, iv + 1, iv + 1}, cols[4] = {iu, iu + 1, iu, iu + 1};
  for (int k = 0; k < 4; ++k) {
    // Differences modulo 256 read as signed bytes.
    gx[k] = float(int8_t(uint8_t(at(rows[k], cols[k] - 1) - at(rows[k], cols[k] + 1))));
    gy[k] = float(int8_t(uint8_t(at(rows[k] - 1, cols[k]) - at(rows[k] + 1, cols[k]))));
  }
  const float sx = _mm_cvtss_f32(_mm_dp_ps(w, _mm_load_ps(gx), 0xF1));
  const float sy = _mm_cvtss_f32(_mm_dp_ps(w, _mm_load_ps(gy), 0xF1));
  return {sx * scale, sy * scale};
}

// Phong span of draw model 15: lights the pixels lying within one depth unit of the nearest
// surface of the pre-pass; writes no depth. Column 0 is lit like every other column.
void phong_span(const SpanTarget& t, int32_t row, const FloatEnd& ea, const FloatEnd& eb) {
  const FloatEnd *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return;
  const FloatSpanStart f = float_span_start(*a, *b, s);
  const LightInputs& L = *t.lights;

  __m128 nx = _mm_add_ps(_mm_set1_ps(f.n[0]), _mm_mul_ps(kLaneIndex, _mm_set1_ps(f.dn[0])));
  __m128 ny = _mm_add_ps(_mm_set1_ps(f.n[1]), _mm_mul_ps(kLaneIndex, _mm_set1_ps(f.dn[1])));
  __m128 nz = _mm_add_ps(_mm_set1_ps(f.n[2]), _mm_mul_ps(kLaneIndex, _mm_set1_ps(f.dn[2])));
  __m128 z = _mm_add_ps(_mm_set1_ps(f.uvz[2]), _mm_mul_ps(kLaneIndex, _mm_set1_ps(f.duvz[2])));
  const __m128 dnx = _mm_set1_ps(4 * f.dn[0]), dny = _mm_set1_ps(4 * f.dn[1]),
               dnz = _mm_set1_ps(4 * f.dn[2]), dz = _mm_set1_ps(4 * f.duvz[2]);
  const __m128 one = _mm_set1_ps(1.0f), cap = _mm_set1_ps(65535.0f);
  const __m128 mb = _mm_set1_ps(L.material[0]), mg = _mm_set1_ps(L.material[1]), mr = _mm_set1_ps(L.material[2]);

  float* nearest = t.nearest + size_t(row) * t.stride;
  uint32_t* px = t.view + size_t(row) * t.stride;
  for (int32_t x = s.left; x < s.right; x += 4) {
    const int32_t count = s.right - x < 4 ? s.right - x : 4;
    __m128 d;
    __m128i old;
    if (count == 4) {
      d = _mm_loadu_ps(nearest + x);
      old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x));
    } else {
      alignas(16) float dt[4] = {0, 0, 0, 0};
      alignas(16) uint32_t ot[4] = {0, 0, 0, 0};
      for (int i = 0; i < count; ++i) dt[i] = nearest[x + i], ot[i] = px[x + i];
      d = _mm_load_ps(dt);
      old = _mm_load_si128(reinterpret_cast<const __m128i*>(ot));
    }
    const __m128 inside = _mm_andnot_ps(_mm_cmpge_ps(_mm_sub_ps(z, one), d), _mm_cmpge_ps(_mm_add_ps(z, one), d));
    if (_mm_movemask_ps(inside) != 0) {
      const __m128 rs = rsqrt_estimate4(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz)));
      const __m128 Nx = _mm_mul_ps(nx, rs), Ny = _mm_mul_ps(ny, rs), Nz = _mm_mul_ps(nz, rs);
      __m128 cb = _mm_setzero_ps(), cg = _mm_setzero_ps(), cr = _mm_setzero_ps();
      for (const TableLight& l : L.table) {
        const __m128 delta = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Nx, _mm_set1_ps(l.direction[0])),
                                                   _mm_mul_ps(Ny, _mm_set1_ps(l.direction[1]))),
                                        _mm_mul_ps(Nz, _mm_set1_ps(l.direction[2])));
        __m128 d8 = _mm_mul_ps(delta, delta);
        d8 = _mm_mul_ps(d8, d8);
        d8 = _mm_mul_ps(d8, d8);
        auto lane = [&](int k, __m128 m) {
          const __m128 c = _mm_add_ps(_mm_add_ps(_mm_mul_ps(delta, _mm_set1_ps(l.q1[k])), _mm_set1_ps(l.q2[k])),
                                      _mm_mul_ps(d8, _mm_set1_ps(l.q3[k])));
          return _mm_min_ps(_mm_mul_ps(c, m), cap);
        };
        cb = _mm_max_ps(cb, lane(0, mb));
        cg = _mm_max_ps(cg, lane(1, mg));
        cr = _mm_max_ps(cr, lane(2, mr));
      }
      // Round, saturate to 32767 (packs), shift right by 8: a channel reaches at most 127.
      auto channel = [](__m128 c) {
        const __m128i i = _mm_cvtps_epi32(c);
        const __m128i sat = _mm_srai_epi16(_mm_packs_epi32(i, i), 8);
        return _mm_and_si128(_mm_unpacklo_epi16(sat, sat), _mm_set1_epi32(0xFF));
      };
      const __m128i colour = _mm_or_si128(_mm_or_si128(channel(cb), _mm_slli_epi32(channel(cg), 8)),
                                          _mm_slli_epi32(channel(cr), 16));
      const __m128i m = _mm_castps_si128(inside);
      const __m128i out = _mm_or_si128(_mm_and_si128(m, colour), _mm_andnot_si128(m, old));
      if (count == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px + x), out);
      } else {
        alignas(16) uint32_t ot[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(ot), out);
        for (int i = 0; i < count; ++i) px[x + i] = ot[i];
      }
    }
    nx = _mm_add_ps(nx, dnx), ny = _mm_add_ps(ny, dny), nz = _mm_add_ps(nz, dnz), z = _mm_add_ps(z, dz);
  }
}

void bilinear_phong_span(const SpanTarget& t, int32_t row, const FloatEnd& ea, const FloatEnd& eb) {
  const FloatEnd *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return;
  FloatSpanStart f = float_span_start(*a, *b, s);
  const LightInputs& L = *t.lights;
  const bool perturb = t.bumpScale != 0.f && t.sse41;
  const uint32_t* tex = t.images->texture.data();
  const uint8_t* bump = t.images->bump.data();
  float* depth = static_cast<float*>(t.depth) + size_t(row) * t.stride;
  uint32_t* px = t.view + size_t(row) * t.stride;
  for (int32_t x = s.left; x < s.right; ++x) {
    const float z = f.uvz[2];
    if (z < depth[x]) {
      depth[x] = z;
      float len2;
      if (perturb) {
        const BumpOffset p = bump_perturbation(bump, f.uvz[0], f.uvz[1], t.bumpScale);
        const float px_ = f.n[0] + p.x, py_ = f.n[1] + p.y;
        len2 = px_ * px_ + py_ * py_ + f.n[2] * f.n[2];
      } else {
        len2 = f.n[0] * f.n[0] + f.n[1] * f.n[1] + f.n[2] * f.n[2];
      }
      const float rs = rsqrt_estimate(len2);
      const float N[3] = {f.n[0] * rs, f.n[1] * rs, f.n[2] * rs};
      float c[3] = {0.f, 0.f, 0.f};
      for (const TableLight& l : L.table) {
        float delta = N[0] * l.direction[0] + N[1] * l.direction[1] + N[2] * l.direction[2];
        delta = clamp_nan_low(delta, 0.f, 3.0e38f);
        float d16 = delta * delta;
        d16 *= d16, d16 *= d16, d16 *= d16;
        for (int k = 0; k < 3; ++k) {
          const float v = delta * l.q1[k] + d16 * l.q3[k];
          c[k] = v > c[k] ? v : c[k];
        }
      }
      float T[4];
      bilinear_texel(tex, f.uvz[0], f.uvz[1], T);
      uint32_t out = 0;
      for (int k = 0; k < 3; ++k) {
        const float ck = c[k] < 255.f ? c[k] : 255.f;
        const int32_t v = cvt_round(ck * T[k]) >> 8;
        out |= uint32_t(v < 0 ? 0 : v > 255 ? 255 : v) << (8 * k);
      }
      px[x] = out;
    }
    for (int k = 0; k < 3; ++k) f.n[k] += f.dn[k], f.uvz[k] += f.duvz[k];
  }
}

void nearest_depth_span(const SpanTarget& t, int32_t row, const FlatEnd& ea, const FlatEnd& eb) {
  const FlatEnd *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return;
  const float dz = (b->z - a->z) * rcp_estimate(float(s.length));
  const float z0 = a->z + dz * float(s.clipped);
  float* d = t.nearest + size_t(row) * t.stride;
  // min returns its second operand on a non-number, so a NaN fragment leaves the stored value.
  __m128 z = _mm_add_ps(_mm_set1_ps(z0), _mm_mul_ps(kLaneIndex, _mm_set1_ps(dz)));
  const __m128 dz4 = _mm_set1_ps(4 * dz);
  int32_t x = s.left;
  for (; x + 4 <= s.right; x += 4, z = _mm_add_ps(z, dz4))
    _mm_storeu_ps(d + x, _mm_min_ps(z, _mm_loadu_ps(d + x)));
  alignas(16) float tail[4];
  _mm_store_ps(tail, z);
  for (int i = 0; x < s.right; ++x, ++i)
    if (tail[i] < d[x]) d[x] = tail[i];
}

void geometry_span(const SpanTarget& t, int32_t row, const FloatEnd& ea, const FloatEnd& eb) {
  const FloatEnd *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return;
  FloatSpanStart f = float_span_start(*a, *b, s);
  float* depth = static_cast<float*>(t.depth) + size_t(row) * t.stride;
  Vec3* normals = static_cast<Vec3*>(t.pass) + size_t(row) * t.stride;
  const bool farthest = t.mode == kFarthestFirst;
  for (int32_t x = s.left; x < s.right; ++x) {
    const float z = f.uvz[2];
    if (farthest ? z > depth[x] : z < depth[x]) {
      depth[x] = z;
      const float rs = rsqrt_estimate(f.n[0] * f.n[0] + f.n[1] * f.n[1] + f.n[2] * f.n[2]);
      normals[x] = {f.n[0] * rs, f.n[1] * rs, f.n[2] * rs};
    }
    for (int k = 0; k < 3; ++k) f.n[k] += f.dn[k], f.uvz[k] += f.duvz[k];
  }
}

FloatSpan quadrant_span_for(int drawModel) {
  switch (drawModel) {
    case 15: return phong_span;
    case 16: return bilinear_phong_span;
    default: return nullptr;
  }
}

}  // namespace tv
