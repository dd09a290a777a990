// Fur (draw model 21): the surface is lit and depth-tested like a solid model on a white
// background, and every pixel grows a short strand of up to seven pixels along its normal
// wherever the noise volume's layers hold a non-zero byte. Strands stay two pixels inside the
// thread's quadrant, so no two quadrant threads ever touch the same pixel.
#include <smmintrin.h>

#include <cstring>

#include "core/prefetch.h"
#include "core/simd.h"
#include "render/raster_work.h"
#include "render/transparency_spans.h"
#include "render/walk.h"

namespace tv {

constexpr size_t kNoiseLayerStride = 0x40000;

namespace {

// One row of a face; the lights as load_shade_lights gives them.
TV_SSE41 inline void fur_row(const SpanTarget& t, const ShadeLights& L, int32_t row, const FloatEnd& a,
                             const FloatEnd& b) {
  FloatSpanWalk w;
  if (!begin_float_span(t, row, a, b, w)) return;
  float* depth = static_cast<float*>(t.depth);
  uint32_t* view = t.view;
  const uint8_t* noise = t.noise;
  const size_t stride = size_t(t.stride);
  const size_t base = size_t(row) * stride;
  // The strand margin: strictly inside the quadrant shrunk by 2 pixels.
  const int64_t left = int64_t(t.region.left) + 2, right = int64_t(t.region.right) - 2;
  const int64_t top = int64_t(t.region.top) + 2, bottom = int64_t(t.region.bottom) - 2;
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
    view[base + x] = to_pixel(_mm_cvtps_epi32(acc));

    // Strand: the noise layers at the texel under the pixel decide which of its seven steps
    // along the normal are drawn.
    const __m128 uv = _mm_max_ps(w.uvz, _mm_setzero_ps());
    const uint32_t iu = uint32_t(_mm_cvttss_si32(uv));
    const uint32_t iv = uint32_t(_mm_cvttss_si32(_mm_shuffle_ps(uv, uv, _MM_SHUFFLE(1, 1, 1, 1))));
    const size_t i = (iv * 512u + iu) & 0x3FFFF;
    // The seven steps' offsets s n (s = 4 k) and depths z + s n_z, four steps to a vector: the
    // same products and roundings as one step at a time, made once per pixel.
    const __m128 steps[2] = {_mm_setr_ps(4.f, 8.f, 12.f, 16.f), _mm_setr_ps(20.f, 24.f, 28.f, 0.f)};
    alignas(16) int32_t dx[8], dy[8];
    alignas(16) float tzs[8];
    for (int h = 0; h < 2; ++h) {
      const __m128 s = steps[h];
      _mm_store_si128(reinterpret_cast<__m128i*>(dx + 4 * h), _mm_cvtps_epi32(_mm_mul_ps(s, _mm_shuffle_ps(N, N, 0x00))));
      _mm_store_si128(reinterpret_cast<__m128i*>(dy + 4 * h), _mm_cvtps_epi32(_mm_mul_ps(s, _mm_shuffle_ps(N, N, 0x55))));
      _mm_store_ps(tzs + 4 * h, _mm_add_ps(_mm_set1_ps(z), _mm_mul_ps(s, _mm_shuffle_ps(N, N, 0xAA))));
    }
    // Whether a step's target is nearer than what it holds follows no pattern the branch
    // predictor could learn, so every step with a hair writes its target's depth and pixel back,
    // changed only where it draws; a step that leaves the margin writes its own pixel back
    // unchanged instead.
    const size_t own = base + size_t(x);
    for (int k = 1; k <= 7; ++k) {
      const uint8_t hair = noise[size_t(k - 1) * kNoiseLayerStride + i];
      if (!hair) continue;  // most layers are all empty or all full: mostly predicted well
      // Non-numbers and huge offsets convert to INT_MIN and fail the margin test below.
      const int64_t tx = int64_t(x) + dx[k - 1];
      const int64_t ty = int64_t(row) + dy[k - 1];
      // Bitwise, not logical, ands: the compiler would turn those back into branches.
      const bool inside = (left < tx) & (tx <= right) & (top < ty) & (ty <= bottom);
      const size_t j = inside ? size_t(ty) * stride + size_t(tx) : own;
      const float tz = tzs[k - 1];
      const float d = depth[j];
      const uint32_t draws = 0u - uint32_t(inside & (tz < d));
      uint32_t tzBits, dBits;
      std::memcpy(&tzBits, &tz, 4);
      std::memcpy(&dBits, &d, 4);
      const uint32_t newDepth = (tzBits & draws) | (dBits & ~draws);
      std::memcpy(&depth[j], &newDepth, 4);
      view[j] = ((uint32_t(hair) * 32u) & draws) | (view[j] & ~draws);
    }
  }
}

}  // namespace

TV_SSE41 void fur_span(const SpanTarget& t, int32_t row, const FloatEnd& a, const FloatEnd& b) {
  if (!t.lights || !t.noise) return;
  fur_row(t, load_shade_lights(*t.lights), row, a, b);
}

TV_SSE41 void draw_fur_faces(const SpanTarget& t, const MeshStore& m, const DrawnFace* faces, size_t n) {
  if (!t.lights || !t.noise) return;
  const ShadeLights L = load_shade_lights(*t.lights);
  for (size_t i = 0; i < n; ++i) {
    // The faces lie scattered over the mesh: their corners' normals are asked for some faces ahead.
    if (i + kFetchAhead < n)
      for (const uint32_t v : faces[i + kFetchAhead].vertex) __builtin_prefetch(m.viewVertexNormals + v);
    const DrawnFace& f = faces[i];
    IntVertex iv[3];
    FloatVertexValues val[3];
    for (int k = 0; k < 3; ++k) {
      iv[k] = unpack_screen(f.packed[k]);
      const TexPair uv = m.texCoords[f.vertex[k]];
      val[k] = {m.viewVertexNormals[f.vertex[k]], uv.u, uv.v, f.z[k]};
    }
    walk_detail::walk<walk_detail::FloatPolicy>(
        iv, val, t, [&L](const SpanTarget& g, int32_t row, const FloatEnd& a, const FloatEnd& b) { fur_row(g, L, row, a, b); });
  }
}

}  // namespace tv
