// Environment and spot maps. Both visit 512 x 512 texels x 3 lights on one command, so the
// per-texel geometry runs four texels wide and the shade four colour lanes wide.
#include "scene/light_maps.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>

#include "core/math.h"
#include "scene/lights.h"

namespace tv {

namespace {

// Paints the two light maps by working out the geometry of four neighbouring columns at once, then
// shading each texel light by light. The shades are merged by taking the larger value of each
// byte, so the order of the lights does not matter and overlapping lights cannot overflow a
// channel. Both builders prepare the shade terms once per light before the texel loops. They read
// only lights.set, so a map has to be rebuilt after the set changes.
inline uint32_t bytewise_max(uint32_t a, uint32_t b) {
  const __m128i m = _mm_max_epu8(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b)));
  return uint32_t(_mm_cvtsi128_si32(m));
}

}  // namespace

void build_environment_map(Images& images, const Lights& lights) {
  uint32_t* out = images.environment.data();
  const float e256 = rcp_estimate(256.0f);
  __m128 dx[kLightCount], dy[kLightCount], dz[kLightCount];
  ShadeTerms terms[kLightCount];
  for (int k = 0; k < kLightCount; ++k) {
    terms[k] = shade_terms(lights.set[k]);
    dx[k] = _mm_set1_ps(lights.set[k].direction.x);
    dy[k] = _mm_set1_ps(lights.set[k].direction.y);
    dz[k] = _mm_set1_ps(lights.set[k].direction.z);
  }
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  for (int r = -256; r < 256; ++r) {
    const __m128 nx = _mm_set1_ps(float(r) * e256);
    for (int c = -256; c < 256; c += 4) {
      const __m128 cols = _mm_setr_ps(float(c), float(c + 1), float(c + 2), float(c + 3));
      const __m128 ny = _mm_mul_ps(cols, _mm_set1_ps(e256));
      // Outside the unit disc N is no longer unit length; the absolute value keeps the
      // square root defined there, as the map has always been drawn.
      const __m128 s = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), one);
      // Subtracting from zero keeps nz from being positive. At the centre s = -1 and nz = -1, on
      // the rim nz is about 0, and at the corner r = c = -256 s is about 1 and nz about -1 again.
      const __m128 nz = _mm_sub_ps(zero, _mm_sqrt_ps(_mm_and_ps(s, absMask)));
      alignas(16) float d[kLightCount][4];
      for (int k = 0; k < kLightCount; ++k) {
        const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx[k], nx), _mm_mul_ps(dy[k], ny)), _mm_mul_ps(dz[k], nz));
        _mm_store_ps(d[k], dot);
      }
      for (int i = 0; i < 4; ++i) {
        uint32_t colour = 0;
        for (int k = 0; k < kLightCount; ++k) {
          const float dk = d[k][i];
          // Lights behind the surface are skipped, as are dots of 1 or more, which the overlong N
          // outside the disc can produce. A non-number fails both comparisons. If no light passes,
          // the texel ends up opaque black.
          if (dk >= 0.0f && dk < 1.0f) colour = bytewise_max(colour, shade(terms[k], dk));
        }
        // r and c start at -256, so both are shifted to start at 0: r = 0, c = 0, i = 3 writes
        // element 256 * 512 + 259 = 131331.
        out[size_t(r + 256) * kImageSize + size_t(c + 256 + i)] = colour | 0xFF000000u;
      }
    }
  }
}

void build_spot_map(Images& images, const Lights& lights) {
  uint32_t* out = images.spot.data();
  const __m128 widen = _mm_set1_ps(std::bit_cast<float>(0x3F866666u));  // 1.05
  const __m128 e255 = _mm_set1_ps(rcp_estimate(255.0f));
  const __m128 edge = _mm_set1_ps(255.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  __m128 cx[kLightCount];
  float cy[kLightCount];
  ShadeTerms terms[kLightCount];
  for (int k = 0; k < kLightCount; ++k) {
    terms[k] = shade_terms(lights.set[k]);
    // Directions scale to texels from the map's centre: 0.5 puts the disc's centre 128 columns to
    // the right.
    cx[k] = _mm_set1_ps(256.0f * lights.set[k].direction.x);
    cy[k] = 256.0f * lights.set[k].direction.y;
  }
  const __m128 step = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
  for (int r = -256; r < 256; ++r) {
    __m128 dy2[kLightCount];
    for (int k = 0; k < kLightCount; ++k) {
      const __m128 dy = _mm_set1_ps(float(r) - cy[k]);
      // The row distance is the same for every column, so its square is computed once per row and
      // light.
      dy2[k] = _mm_mul_ps(dy, dy);
    }
    for (int c = -256; c < 256; c += 4) {
      const __m128 cols = _mm_add_ps(_mm_set1_ps(float(c)), step);
      alignas(16) float t[kLightCount][4];
      for (int k = 0; k < kLightCount; ++k) {
        const __m128 dx = _mm_sub_ps(cols, cx[k]);
        const __m128 dist = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), dy2[k]));
        __m128 tk = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(edge, dist), widen), e255);
        // Distance 0 gives 1.05, cut to 1, so the disc has a flat core of about 12 texels;
        // distance 155 gives about 0.41, and beyond 255 the result is 0. With zero as the second
        // operand, max also turns a non-number into 0.
        tk = _mm_min_ps(_mm_max_ps(tk, zero), one);
        _mm_store_ps(t[k], tk);
      }
      for (int i = 0; i < 4; ++i) {
        uint32_t colour = 0;
        // There is no range test as in the environment map: at t = 0 shade still returns its
        // constant q2 part, which therefore tints the area outside the discs.
        for (int k = 0; k < kLightCount; ++k) colour = bytewise_max(colour, shade(terms[k], t[k][i]));
        out[size_t(r + 256) * kImageSize + size_t(c + 256 + i)] = colour | 0xFF000000u;
      }
    }
  }
}

}  // namespace tv
