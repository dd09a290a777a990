// Float span fillers of the solid quadrant models: the Phong span (15), the bilinear Phong span
// (16) with the bump perturbation of "R Ph bumps", the nearest-depth pre-pass span, and the
// geometry span used by the next-mesh deformation. Also the bilinear texel both Phong models and
// the transparency spans read.
#include <emmintrin.h>
#include <smmintrin.h>

#include "core/simd.h"
#include "render/float_span_inline.h"
#include "render/raster.h"
#include "render/span_util.h"

namespace tv {

// The clamp to 510 leaves room for the right and lower neighbours, since iu + 1 and iv + 1 then
// reach 511 at most.
void bilinear_texel(const uint32_t* texture, float u, float v, float out[4]) {
  u = clamp_nan_low(u, 0.f, 510.f);
  v = clamp_nan_low(v, 0.f, 510.f);
  const int32_t iu = cvt_trunc(u), iv = cvt_trunc(v);
  const float fu = u - float(iu), fv = v - float(iv);
  // The weights follow the order of t below: row iv first, then row iv + 1. They add up to 1; for
  // fu = 0.25 and fv = 0.5 they are 0.375, 0.125, 0.375 and 0.125.
  const float w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
  const uint32_t t[4] = {texture[texel_index(iv, iu)], texture[texel_index(iv, iu + 1)],
                         texture[texel_index(iv + 1, iu)], texture[texel_index(iv + 1, iu + 1)]};
  for (int c = 0; c < 4; ++c) {
    float sum = 0.f;
    for (int k = 0; k < 4; ++k) sum += w[k] * float((t[k] >> (8 * c)) & 0xFF);
    out[c] = sum;
  }
}

TV_SSE41 BumpOffset bump_perturbation(const uint8_t* h, float u, float v, float scale) {
  // The lower bound is 2 here, not 0 as in bilinear_texel, because the differences also read one
  // row and one column before the base texel.
  u = clamp_nan_low(u, 2.f, 510.f);
  v = clamp_nan_low(v, 2.f, 510.f);
  const int32_t iu = _mm_cvtt_ss2si(_mm_set_ss(u)), iv = _mm_cvtt_ss2si(_mm_set_ss(v));
  const float fu = u - float(iu), fv = v - float(iv);
  // _mm_set_ps takes the highest lane first, so lane 0 holds the weight of (iv, iu) and the lanes
  // match rows and cols below.
  const __m128 w = _mm_set_ps(fu * fv, (1 - fu) * fv, fu * (1 - fv), (1 - fu) * (1 - fv));
  auto at = [&](int32_t row, int32_t col) { return h[texel_index(row, col)]; };
  alignas(16) float gx[4], gy[4];
  const int32_t rows[4] = {iv, iv, iv + 1, iv + 1}, cols[4] = {iu, iu + 1, iu, iu + 1};
  // Each corner of the texel cell gets its own slope, left minus right and upper minus lower.
  // Heights 250 and 10 differ by 240, which reads as -16, so steps above 127 change sign.
  for (int k = 0; k < 4; ++k) {
    // Differences modulo 256 read as signed bytes.
    gx[k] = float(int8_t(uint8_t(at(rows[k], cols[k] - 1) - at(rows[k], cols[k] + 1))));
    gy[k] = float(int8_t(uint8_t(at(rows[k] - 1, cols[k]) - at(rows[k] + 1, cols[k]))));
  }
  const float sx = _mm_cvtss_f32(_mm_dp_ps(w, _mm_load_ps(gx), 0xF1));
  const float sy = _mm_cvtss_f32(_mm_dp_ps(w, _mm_load_ps(gy), 0xF1));
  return {sx * scale, sy * scale};
}

// The address of this function also serves as a marker: rasterise_quadrant compares its span with
// phong_span and then walks the face with phong_span_edges and a queue, not through this pointer.
void phong_span(const SpanTarget& t, int32_t row, const FloatEnd& a, const FloatEnd& b) {
  phong_span_inline(t, row, a, b);
}

void bilinear_phong_span(const SpanTarget& t, int32_t row, const FloatEnd& ea, const FloatEnd& eb) {
  // The ends arrive in either order, so they are held by pointer; float_span_start reads them only
  // after span_setup has accepted the row.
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
    // On equal depth the face drawn earlier keeps the pixel.
    if (z < depth[x]) {
      depth[x] = z;
      float len2;
      // The bump offset enters only the squared length. N is still scaled from the interpolated
      // normal, so a bump changes its length and not its direction.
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
        // Three more squarings of delta squared give the 16th power: 0.9 becomes about 0.185,
        // which keeps the q3 term to a narrow highlight.
        d16 *= d16, d16 *= d16, d16 *= d16;
        for (int k = 0; k < 3; ++k) {
          const float v = delta * l.q1[k] + d16 * l.q3[k];
          // The lights are not added up: each channel keeps its strongest light, starting from 0.
          c[k] = v > c[k] ? v : c[k];
        }
      }
      float T[4];
      bilinear_texel(tex, f.uvz[0], f.uvz[1], T);
      uint32_t out = 0;
      for (int k = 0; k < 3; ++k) {
        const float ck = c[k] < 255.f ? c[k] : 255.f;
        // Light and texel are both on a 0 to 255 scale, so the product is divided by 256: 200 *
        // 128 = 25600 gives 100, and full white gives 254.
        const int32_t v = cvt_round(ck * T[k]) >> 8;
        out |= uint32_t(v < 0 ? 0 : v > 255 ? 255 : v) << (8 * k);
      }
      px[x] = out;
    }
    // The steps run for hidden pixels too, otherwise the next visible pixel would use values from
    // the wrong column.
    for (int k = 0; k < 3; ++k) f.n[k] += f.dn[k], f.uvz[k] += f.duvz[k];
  }
}

void nearest_depth_span(const SpanTarget& t, int32_t row, const FlatEnd& a, const FlatEnd& b) {
  nearest_depth_span_inline(t, row, a, b);
}

// The caller must fill the depth buffer to suit the mode: beyond every z for nearest-first, below
// every z for farthest-first. Any mode but kFarthestFirst tests as nearest.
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
      // A normal interpolated between unit normals comes out shorter than 1, so it is rescaled
      // before it is stored.
      const float rs = rsqrt_estimate(f.n[0] * f.n[0] + f.n[1] * f.n[1] + f.n[2] * f.n[2]);
      normals[x] = {f.n[0] * rs, f.n[1] * rs, f.n[2] * rs};
    }
    for (int k = 0; k < 3; ++k) f.n[k] += f.dn[k], f.uvz[k] += f.duvz[k];
  }
}

// rasterise_quadrant asks only for the two Phong shadings here and takes its other spans
// elsewhere; a null span makes it draw no faces.
FloatSpan quadrant_span_for(Shading shading) {
  switch (shading) {
    case Shading::Phong: return phong_span;
    case Shading::BilinearPhong: return bilinear_phong_span;
    default: return nullptr;
  }
}

}  // namespace tv
