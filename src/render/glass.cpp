// Glass (draw model 17) and glass with texture (draw model 18): every fragment of every face is
// lit and added into the render view with unsigned byte saturation; the fragment at the
// nearest depth of the pre-pass gets the specular term, the ones behind it the diffuse one.
// Neither writes depth. Pixels are shaded four at a time.
#include <emmintrin.h>

#include "render/transparency_quad.h"

namespace tv {

void glass_span(const SpanTarget& t, int32_t row, const FloatEnd& a, const FloatEnd& b) {
  FloatSpanWalk w;
  if (!t.lights || !begin_float_span(t, row, a, b, w)) return;
  Lights4 local;
  const Lights4& L = span_lights4(t, local);
  const size_t base = size_t(row) * size_t(t.stride);
  const float* nearest = t.nearest + base;
  uint32_t* view = t.view + base;
  const __m128 zero = _mm_setzero_ps();
  for_each_group(w, [&](int32_t x, int count, const Pixels4& p) {
    const __m128 front = at_depth4(p.z, load4(nearest + x, count, kFarDepth), 1.0f);
    const Normals4 N = unit_normals4(p, zero, zero);
    // Front: d^8 q3; behind: d q1 + q2 (d not clamped); each light clamped to 255.
    add_pixels4(view + x, count, pack4(light4<LightModel{8, false, false, true}>(L, N, front)));
  });
}

void glass_texture_span(const SpanTarget& t, int32_t row, const FloatEnd& a, const FloatEnd& b) {
  FloatSpanWalk w;
  if (!t.lights || !t.images || !begin_float_span(t, row, a, b, w)) return;
  Lights4 local;
  const Lights4& L = span_lights4(t, local);
  const uint32_t* texture = t.images->texture.data();
  const uint8_t* bump = t.images->bump.data();
  const bool bumps = t.sse41 && t.bumpScale != 0.f;  // the perturbation needs SSE4.1
  const size_t base = size_t(row) * size_t(t.stride);
  const float* nearest = t.nearest + base;
  uint32_t* view = t.view + base;
  for_each_group(w, [&](int32_t x, int count, const Pixels4& p) {
    const __m128 front = at_depth4(p.z, load4(nearest + x, count, kFarDepth), 1.1f);
    __m128 px = _mm_setzero_ps(), py = _mm_setzero_ps();
    if (bumps) {
      alignas(16) float u[4], v[4], ox[4] = {0, 0, 0, 0}, oy[4] = {0, 0, 0, 0};
      _mm_store_ps(u, p.u), _mm_store_ps(v, p.v);
      for (int i = 0; i < count; ++i) {
        const BumpOffset o = bump_perturbation(bump, u[i], v[i], t.bumpScale);
        ox[i] = o.x, oy[i] = o.y;
      }
      px = _mm_load_ps(ox), py = _mm_load_ps(oy);
    }
    const Normals4 N = unit_normals4(p, px, py);
    // Front: d^16 q3 + q2; behind: max(d, 0) q1 + q2; the maximum clamped to 255.
    Colour4 c = light4<LightModel{16, true, true, false}>(L, N, front);
    const Colour4 texel = bilinear4(texture, p.u, p.v);
    for (int k = 0; k < 3; ++k) c.c[k] = _mm_mul_ps(c.c[k], texel.c[k]);
    add_pixels4(view + x, count, pack4_shifted(c));
  });
}

}  // namespace tv
