// Glass (draw model 17) and glass with texture (draw model 18): every fragment of every face is
// lit and added into the render view with unsigned byte saturation; the fragment at the
// nearest depth of the pre-pass gets the specular term, the ones behind it the diffuse one.
// Neither writes depth.
#include <emmintrin.h>

#include "render/transparency_spans.h"

namespace tv {

void glass_span(const SpanTarget& t, int32_t row, const FloatEnd& a, const FloatEnd& b) {
  FloatSpanWalk w;
  if (!t.lights || !begin_float_span(t, row, a, b, w)) return;
  const ShadeLights L = load_shade_lights(*t.lights);
  const size_t base = size_t(row) * size_t(t.stride);
  const float* nearest = t.nearest + base;
  uint32_t* view = t.view + base;
  for (int32_t x = w.left; x < w.right; ++x, advance(w)) {
    const float z = _mm_cvtss_f32(_mm_shuffle_ps(w.uvz, w.uvz, _MM_SHUFFLE(2, 2, 2, 2)));
    const bool front = at_depth(z, nearest[x], 1.0f);
    const __m128 N = scale_by_rsqrt(w.n, w.n);
    __m128 acc = _mm_setzero_ps();
    for (int k = 0; k < 3; ++k) {
      const __m128 d = _mm_set1_ps(horizontal_sum3(_mm_mul_ps(L.dir[k], N)));
      const __m128 c = front ? _mm_mul_ps(pow8(d), L.q3[k]) : _mm_add_ps(_mm_mul_ps(d, L.q1[k]), L.q2[k]);
      acc = keep_max(clamp_to(c, 255.f), acc);
    }
    view[x] = add_saturated(view[x], _mm_cvtps_epi32(acc));
  }
}

void glass_texture_span(const SpanTarget& t, int32_t row, const FloatEnd& a, const FloatEnd& b) {
  FloatSpanWalk w;
  if (!t.lights || !t.images || !begin_float_span(t, row, a, b, w)) return;
  const ShadeLights L = load_shade_lights(*t.lights);
  const uint32_t* texture = t.images->texture.data();
  const bool bumps = t.sse41 && t.bumpScale != 0.f;  // the perturbation needs SSE4.1
  const size_t base = size_t(row) * size_t(t.stride);
  const float* nearest = t.nearest + base;
  uint32_t* view = t.view + base;
  for (int32_t x = w.left; x < w.right; ++x, advance(w)) {
    alignas(16) float uvz[4];
    _mm_store_ps(uvz, w.uvz);
    const bool front = at_depth(uvz[2], nearest[x], 1.1f);
    __m128 m = w.n;
    if (bumps) {
      const BumpOffset p = bump_perturbation(t.images->bump.data(), uvz[0], uvz[1], t.bumpScale);
      m = _mm_add_ps(m, _mm_setr_ps(p.x, p.y, 0.f, 0.f));
    }
    const __m128 N = scale_by_rsqrt(w.n, m);
    __m128 acc = _mm_setzero_ps();
    for (int k = 0; k < 3; ++k) {
      const __m128 d = _mm_set1_ps(horizontal_sum3(_mm_mul_ps(L.dir[k], N)));
      const __m128 c = front ? _mm_add_ps(_mm_mul_ps(pow16(d), L.q3[k]), L.q2[k])
                             : _mm_add_ps(_mm_mul_ps(_mm_max_ps(d, _mm_setzero_ps()), L.q1[k]), L.q2[k]);
      acc = keep_max(c, acc);
    }
    const __m128 value = _mm_mul_ps(clamp_to(acc, 255.f), bilinear_texel4(texture, uvz[0], uvz[1]));
    view[x] = add_saturated(view[x], _mm_srai_epi32(_mm_cvtps_epi32(value), 8));
  }
}

}  // namespace tv
