// Weighted transparency (draw model 19) and depth peeling (draw model 20): every fragment is
// matched against the depths its pre-pass kept for the pixel, weighted by the layer it belongs
// to and added into the render view with unsigned byte saturation. Also the choice of the
// main-pass span for draw models 17 to 21.
#include <smmintrin.h>

#include "core/program.h"
#include "render/transparency.h"
#include "render/transparency_spans.h"

namespace tv {
namespace {

// Lighting of the layered models: front layer specular, deeper layers diffuse, both clamped to
// 255 and multiplied by the bilinear texel. Returns the per-lane value before weighting.
template <int FrontPower, bool ClampBack>
__attribute__((target("sse4.1"), always_inline)) inline __m128 layered_light(const ShadeLights& L, __m128 N,
                                                                               bool front, bool frontHasQ2) {
  __m128 acc = _mm_setzero_ps();
  for (int k = 0; k < 3; ++k) {
    const __m128 d = _mm_dp_ps(L.dir[k], N, 0x7F);
    __m128 c;
    if (front) {
      c = _mm_mul_ps(FrontPower == 16 ? pow16(d) : pow8(d), L.q3[k]);
      if (frontHasQ2) c = _mm_add_ps(c, L.q2[k]);
    } else {
      c = _mm_add_ps(_mm_mul_ps(ClampBack ? _mm_max_ps(d, _mm_setzero_ps()) : d, L.q1[k]), L.q2[k]);
    }
    acc = keep_max(c, acc);
  }
  return clamp_to(acc, 255.f);
}

__attribute__((target("sse4.1"))) inline __m128 texel_floats41(uint32_t texel) {
  return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(texel))));
}

__attribute__((target("sse4.1"))) inline __m128 bilinear41(const uint32_t* texture, float u, float v) {
  // Same arithmetic as bilinear_texel4, with the byte widening of SSE4.1.
  const float uu = _mm_cvtss_f32(_mm_max_ss(_mm_min_ss(_mm_set_ss(u), _mm_set_ss(510.f)), _mm_setzero_ps()));
  const float vv = _mm_cvtss_f32(_mm_max_ss(_mm_min_ss(_mm_set_ss(v), _mm_set_ss(510.f)), _mm_setzero_ps()));
  const int32_t iu = _mm_cvttss_si32(_mm_set_ss(uu)), iv = _mm_cvttss_si32(_mm_set_ss(vv));
  const float fu = uu - float(iu), fv = vv - float(iv);
  const uint32_t i = uint32_t(iv) * 512u + uint32_t(iu);
  __m128 t = _mm_mul_ps(texel_floats41(texture[i]), _mm_set1_ps((1.f - fu) * (1.f - fv)));
  t = _mm_add_ps(t, _mm_mul_ps(texel_floats41(texture[i + 1]), _mm_set1_ps(fu * (1.f - fv))));
  t = _mm_add_ps(t, _mm_mul_ps(texel_floats41(texture[i + 512]), _mm_set1_ps((1.f - fu) * fv)));
  t = _mm_add_ps(t, _mm_mul_ps(texel_floats41(texture[i + 513]), _mm_set1_ps(fu * fv)));
  return t;
}

}  // namespace

__attribute__((target("sse4.1"))) void weighted_transparency_span(const SpanTarget& t, int32_t row,
                                                                   const FloatEnd& a, const FloatEnd& b) {
  FloatSpanWalk w;
  if (!t.lights || !t.images || !begin_float_span(t, row, a, b, w)) return;
  const ShadeLights L = load_shade_lights(*t.lights);
  const uint32_t* texture = t.images->texture.data();
  const size_t base = size_t(row) * size_t(t.stride);
  const float* layers = static_cast<const float*>(t.depth) + base * 4;
  uint32_t* view = t.view + base;
  const __m128 tol = _mm_set1_ps(1.1f);
  for (int32_t x = w.left; x < w.right; ++x, advance(w)) {
    alignas(16) float uvz[4];
    _mm_store_ps(uvz, w.uvz);
    // Match bits b0..b3: d - 1.1 <= z < d + 1.1 against each of the four layered depths.
    const __m128 z = _mm_set1_ps(uvz[2]);
    const __m128 d = _mm_load_ps(layers + size_t(x) * 4);
    const __m128 match = _mm_andnot_ps(_mm_cmpge_ps(_mm_sub_ps(z, tol), d), _mm_cmpge_ps(_mm_add_ps(z, tol), d));
    const int bits = _mm_movemask_ps(match);
    const float weight = bits ? kLayerWeights[__builtin_ctz(unsigned(bits))] : kUnmatchedWeight;
    const __m128 N = scale_by_rsqrt(w.n, w.n);
    __m128 c = layered_light<8, false>(L, N, bits & 1, true);
    c = _mm_mul_ps(_mm_mul_ps(c, bilinear41(texture, uvz[0], uvz[1])), _mm_set1_ps(weight));
    c = clamp_to(c, 65535.f);
    view[x] = add_saturated(view[x], _mm_srai_epi32(_mm_cvtps_epi32(c), 8));
  }
}

__attribute__((target("sse4.1"))) void depth_peeling_span(const SpanTarget& t, int32_t row, const FloatEnd& a,
                                                           const FloatEnd& b) {
  FloatSpanWalk w;
  if (!t.lights || !t.images || !t.pass || !begin_float_span(t, row, a, b, w)) return;
  const ShadeLights L = load_shade_lights(*t.lights);
  const uint32_t* texture = t.images->texture.data();
  const float* fragments = static_cast<const float*>(t.pass);
  const size_t base = size_t(row) * size_t(t.stride);
  const uint8_t* counts = t.fragmentCount + base;
  const uint32_t* offsets = reinterpret_cast<const uint32_t*>(t.nearest) + base;
  uint32_t* view = t.view + base;
  for (int32_t x = w.left; x < w.right; ++x, advance(w)) {
    const uint32_t c = counts[x];
    if (c == 0) continue;
    alignas(16) float uvz[4];
    _mm_store_ps(uvz, w.uvz);
    const float* s = fragments + offsets[x];
    uint32_t layer = 0;
    while (layer < c && !at_depth(uvz[2], s[layer], 1.1f)) ++layer;
    if (layer >= uint32_t(kPeelLayers)) continue;  // the eleventh and deeper layers add nothing
    const __m128 N = scale_by_rsqrt(w.n, w.n);
    __m128 v = layered_light<16, true>(L, N, layer == 0, false);
    v = _mm_mul_ps(_mm_mul_ps(v, bilinear41(texture, uvz[0], uvz[1])), _mm_set1_ps(kLayerWeights[layer < 6 ? layer : 6]));
    v = clamp_to(v, 65025.f);
    view[x] = add_saturated(view[x], _mm_srai_epi32(_mm_cvtps_epi32(v), 8));
  }
}

FloatSpan transparency_span(Program& program, int drawModel, SpanTarget& target) {
  if (!target.lights) return nullptr;
  // Draw models 19 to 21 are only offered when the processor reports SSE4.2; their spans use
  // SSE4.1 and must not run anywhere else.
  const bool sse41 = target.sse41 && program.hasSse42;
  switch (drawModel) {
    case 17: return glass_span;
    case 18: return glass_texture_span;
    case 19: return sse41 ? weighted_transparency_span : nullptr;
    case 20:
      if (!sse41 || !program.view.fragmentBuffer) return nullptr;
      target.pass = program.view.fragmentBuffer;
      return depth_peeling_span;
    case 21:
      if (!target.noise) target.noise = program.buffers.noiseVolume;
      return sse41 ? fur_span : nullptr;
    default: return nullptr;
  }
}

}  // namespace tv
