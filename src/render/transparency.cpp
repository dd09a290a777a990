// Weighted transparency (draw model 19) and depth peeling (draw model 20): every fragment is
// matched against the depths its pre-pass kept for the pixel, weighted by the layer it belongs
// to and added into the render view with unsigned byte saturation. Also the choice of the
// main-pass span for draw models 17 to 21. Pixels are shaded four at a time.
#include <smmintrin.h>

#include <algorithm>

#include "render/frame_parts.h"
#include "core/simd.h"
#include "render/transparency.h"
#include "render/transparency_quad.h"

namespace tv {

TV_SSE41 void weighted_transparency_span(const SpanTarget& t, int32_t row,
                                                                   const FloatEnd& a, const FloatEnd& b) {
  FloatSpanWalk w;
  if (!t.lights || !t.images || !begin_float_span(t, row, a, b, w)) return;
  Lights4 local;
  const Lights4& L = span_lights4(t, local);
  const uint32_t* texture = t.images->texture.data();
  const size_t base = size_t(row) * size_t(t.stride);
  const float* layers = static_cast<const float*>(t.depth) + base * 4;
  uint32_t* view = t.view + base;
  const __m128 zero = _mm_setzero_ps();
  for_each_group(w, [&](int32_t x, int count, const Pixels4& p) {
    // Match bits b0..b3 of the four pixels against their layered depths (tolerance 1.1), one
    // layer at a time across the pixels; the weight is that of the first match, 0.23 when there
    // is none. Columns past the span read the far depth (they are never stored).
    const float* d = layers + size_t(x) * 4;
    const __m128 far = _mm_set1_ps(kFarDepth);
    __m128 d0 = _mm_load_ps(d), d1 = count > 1 ? _mm_load_ps(d + 4) : far, d2 = count > 2 ? _mm_load_ps(d + 8) : far,
           d3 = count > 3 ? _mm_load_ps(d + 12) : far;
    _MM_TRANSPOSE4_PS(d0, d1, d2, d3);  // d0 now holds layer 0 of pixels x .. x + 3, and so on
    const __m128 m0 = at_depth4(p.z, d0, 1.1f), m1 = at_depth4(p.z, d1, 1.1f), m2 = at_depth4(p.z, d2, 1.1f),
                 m3 = at_depth4(p.z, d3, 1.1f);
    __m128 weight = select4(m3, _mm_set1_ps(kLayerWeights[3]), _mm_set1_ps(kUnmatchedWeight));
    weight = select4(m2, _mm_set1_ps(kLayerWeights[2]), weight);
    weight = select4(m1, _mm_set1_ps(kLayerWeights[1]), weight);
    weight = select4(m0, _mm_set1_ps(kLayerWeights[0]), weight);
    const __m128 front = m0;
    const Normals4 N = unit_normals4(p, zero, zero);
    // Front layer: d^8 q3 + q2; others: d q1 + q2; the maximum clamped to 255.
    Colour4 c = light4<LightModel{8, true, false, false}>(L, N, front);
    const Colour4 texel = bilinear4(texture, p.u, p.v);
    const __m128 limit = _mm_set1_ps(65535.f);
    for (int k = 0; k < 3; ++k) c.c[k] = _mm_min_ps(_mm_mul_ps(_mm_mul_ps(c.c[k], texel.c[k]), weight), limit);
    add_pixels4(view + x, count, pack4_shifted(c));
  });
}

TV_SSE41 void depth_peeling_span(const SpanTarget& t, int32_t row, const FloatEnd& a,
                                                           const FloatEnd& b) {
  FloatSpanWalk w;
  if (!t.lights || !t.images || !t.pass || !begin_float_span(t, row, a, b, w)) return;
  Lights4 local;
  const Lights4& L = span_lights4(t, local);
  const uint32_t* texture = t.images->texture.data();
  const float* fragments = static_cast<const float*>(t.pass);
  const size_t base = size_t(row) * size_t(t.stride);
  const uint8_t* counts = t.fragmentCount + base;
  const uint32_t* offsets = reinterpret_cast<const uint32_t*>(t.nearest) + base;
  uint32_t* view = t.view + base;
  const __m128 zero = _mm_setzero_ps();
  // Per layer (0 to kPeelLayers, the last for a pixel that adds nothing) its weight.
  alignas(16) static constexpr float kWeightOfLayer[kPeelLayers + 1] = {
      kLayerWeights[0], kLayerWeights[1], kLayerWeights[2], kLayerWeights[3], kLayerWeights[4], kLayerWeights[5],
      kLayerWeights[6], kLayerWeights[6], kLayerWeights[6], kLayerWeights[6], 0.f};
  for_each_group(w, [&](int32_t x, int count, const Pixels4& p) {
    // Each pixel's layer: the first slot within 1.1 of z, else its count; layers from the
    // eleventh on are not drawn (layer kPeelLayers: weight 0 and masked out). The four layers
    // stay in registers: lane vectors built from values just stored one by one would wait for
    // the stores.
    alignas(16) float z[4];
    _mm_store_ps(z, p.z);
    auto layer_of = [&](int i) -> uint32_t {
      const uint32_t c = counts[x + i];
      if (c == 0) return kPeelLayers;
      const float* s = fragments + offsets[x + i];
      // The first slot within 1.1 of z, else the count. Only the first ten slots can give a
      // drawn layer: a match further on, or none in a pixel of ten or more fragments, means
      // layer ten or deeper. Slots are tested four at a time (the run's spare slots keep the
      // reads on this thread's slots) under the mask of the searched ones. A non-number z
      // matches none.
      const __m128 zv = _mm_set1_ps(z[i]);
      const uint32_t searched = c < uint32_t(kPeelLayers) ? c : uint32_t(kPeelLayers);
      for (uint32_t j = 0; j < searched; j += 4) {
        const uint32_t lanes = searched - j < 4 ? searched - j : 4;
        const unsigned match =
            unsigned(_mm_movemask_ps(at_depth4(zv, _mm_loadu_ps(s + j), 1.1f))) & ((1u << lanes) - 1);
        if (match) return j + uint32_t(__builtin_ctz(match));
      }
      return c < uint32_t(kPeelLayers) ? c : uint32_t(kPeelLayers);
    };
    const uint32_t l0 = layer_of(0), l1 = count > 1 ? layer_of(1) : kPeelLayers,
                   l2 = count > 2 ? layer_of(2) : kPeelLayers, l3 = count > 3 ? layer_of(3) : kPeelLayers;
    const __m128i layers = _mm_setr_epi32(int32_t(l0), int32_t(l1), int32_t(l2), int32_t(l3));
    const __m128i drawn = _mm_cmplt_epi32(layers, _mm_set1_epi32(kPeelLayers));
    if (_mm_movemask_epi8(drawn) == 0) return;
    const __m128 front = _mm_castsi128_ps(_mm_cmpeq_epi32(layers, _mm_setzero_si128()));
    const __m128 weight = _mm_setr_ps(kWeightOfLayer[l0], kWeightOfLayer[l1], kWeightOfLayer[l2], kWeightOfLayer[l3]);
    const Normals4 N = unit_normals4(p, zero, zero);
    // Layer 0: d^16 q3; deeper layers: max(d, 0) q1 + q2; the maximum clamped to 255.
    Colour4 c = light4<LightModel{16, false, true, false}>(L, N, front);
    const Colour4 texel = bilinear4(texture, p.u, p.v);
    const __m128 limit = _mm_set1_ps(65025.f);
    for (int k = 0; k < 3; ++k) c.c[k] = _mm_min_ps(_mm_mul_ps(_mm_mul_ps(c.c[k], texel.c[k]), weight), limit);
    add_pixels4(view + x, count, _mm_and_si128(pack4_shifted(c), drawn));
  });
}

FloatSpan transparency_span(const FrameParts& frame, const FrameSettings& settings, SpanTarget& target,
                            Lights4& broadcast) {
  if (!target.lights) return nullptr;
  const Shading shading = settings.model.shading;
  if (shading != Shading::Fur) {
    broadcast = load_lights4(*target.lights);
    target.lights4 = &broadcast;
  }
  // Draw models 19 to 21 are only offered when the processor reports SSE4.2; their spans use
  // SSE4.1 and must not run anywhere else.
  const bool sse41 = target.sse41 && frame.hasSse42;
  switch (shading) {
    case Shading::Glass: return glass_span;
    case Shading::GlassTexture: return glass_texture_span;
    case Shading::WeightedTransparency: return sse41 ? weighted_transparency_span : nullptr;
    case Shading::DepthPeeling:
      if (!sse41 || !frame.raster.fragmentBuffer) return nullptr;
      target.pass = frame.raster.fragmentBuffer;
      return depth_peeling_span;
    case Shading::Fur:
      if (!target.noise) target.noise = frame.buffers.noiseVolume;
      return sse41 ? fur_span : nullptr;
    default: return nullptr;
  }
}

}  // namespace tv
