// Fur (draw model 21): the surface is lit and depth-tested like a solid model on a white
// background, and every pixel grows a short strand of up to seven pixels along its normal
// wherever the noise volume's layers hold a non-zero byte. Strands stay two pixels inside the
// thread's quadrant, so no two quadrant threads ever touch the same pixel.
#include <smmintrin.h>

#include "core/simd.h"
#include "render/transparency_spans.h"

namespace tv {

constexpr size_t kNoiseLayerStride = 0x40000;

TV_SSE41 void fur_span(const SpanTarget& t, int32_t row, const FloatEnd& a,
                                                 const FloatEnd& b) {
  FloatSpanWalk w;
  if (!t.lights || !t.noise || !begin_float_span(t, row, a, b, w)) return;
  const ShadeLights L = load_shade_lights(*t.lights);
  float* depth = static_cast<float*>(t.depth);
  const Region& g = t.region;
  const size_t base = size_t(row) * size_t(t.stride);
  for (int32_t x = w.left; x < w.right; ++x, advance(w)) {
    alignas(16) float uvz[4];
    _mm_store_ps(uvz, w.uvz);
    const float z = uvz[2];
    if (!(z < depth[base + x])) continue;
    depth[base + x] = z;
    const __m128 N = scale_by_rsqrt(w.n, w.n);
    const __m128 dots = light_dots(L, N);
    __m128 acc = _mm_setzero_ps();
    for (int k = 0; k < 3; ++k) {
      const __m128 d = light_dot(dots, k);
      const __m128 c = _mm_add_ps(_mm_mul_ps(d, L.q1[k]), _mm_mul_ps(pow8(d), L.q3[k]));
      acc = keep_max(clamp_to(c, 255.f), acc);
    }
    t.view[base + x] = to_pixel(_mm_cvtps_epi32(acc));

    // Strand: the noise layers at the texel under the pixel decide which of its seven steps
    // along the normal are drawn.
    const __m128 uv = _mm_max_ps(w.uvz, _mm_setzero_ps());
    const uint32_t iu = uint32_t(_mm_cvttss_si32(uv));
    const uint32_t iv = uint32_t(_mm_cvttss_si32(_mm_shuffle_ps(uv, uv, _MM_SHUFFLE(1, 1, 1, 1))));
    const size_t i = (iv * 512u + iu) & 0x3FFFF;
    alignas(16) float n[4];
    _mm_store_ps(n, N);
    for (int k = 1; k <= 7; ++k) {
      const uint8_t hair = t.noise[size_t(k - 1) * kNoiseLayerStride + i];
      if (!hair) continue;
      const float s = 4.f * float(k);
      // Non-numbers and huge offsets convert to INT_MIN and fail the margin test below.
      const int64_t tx = int64_t(x) + _mm_cvtss_si32(_mm_set_ss(s * n[0]));
      const int64_t ty = int64_t(row) + _mm_cvtss_si32(_mm_set_ss(s * n[1]));
      if (!(g.left + 2 < tx && tx <= g.right - 2 && g.top + 2 < ty && ty <= g.bottom - 2)) continue;
      const size_t j = size_t(ty) * size_t(t.stride) + size_t(tx);
      const float tz = z + s * n[2];
      if (!(tz < depth[j])) continue;
      depth[j] = tz;
      t.view[j] = uint32_t(hair) * 32u;
    }
  }
}

}  // namespace tv
