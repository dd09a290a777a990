// Math and random helpers.
#include "core/math.h"

#include <cmath>

namespace tv {

__m128 vec3_cross4(__m128 a, __m128 b) {
  // (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x, 0)
  __m128 a_yzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
  __m128 b_yzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
  // This form needs only one shuffle per input but leaves the result in z, x, y order; the shuffle
  // after it restores x, y, z.
  __m128 c = _mm_sub_ps(_mm_mul_ps(a, b_yzx), _mm_mul_ps(a_yzx, b));
  c = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
  return _mm_and_ps(c, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
}

void vec3_normalize(Vec3& v) {
  __m128 p = load_vec3(v);
  __m128 sq = _mm_mul_ps(p, p);
  // load_vec3 sets w to zero, so after two horizontal adds each lane holds x^2 + y^2 + z^2.
  sq = _mm_hadd_ps(sq, sq);  // SSE3 horizontal adds, as the image arithmetic expects
  sq = _mm_hadd_ps(sq, sq);
  store_vec3(v, _mm_mul_ps(p, _mm_rsqrt_ps(sq)));
}

Mat3 mat3_inverse(const Mat3& m) {
  using L = long double;
  const L m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7], m8 = m[8];
  // The determinant is not tested: callers need an invertible matrix, as a zero here gives
  // infinities or NaNs.
  const L det = m0 * m4 * m8 + m3 * m7 * m2 + m6 * m1 * m5 - m0 * m7 * m5 - m6 * m4 * m2 - m3 * m1 * m8;
  return {float((m4 * m8 - m5 * m7) / det), float((m2 * m7 - m1 * m8) / det), float((m1 * m5 - m2 * m4) / det),
          float((m5 * m6 - m3 * m8) / det), float((m0 * m8 - m2 * m6) / det), float((m2 * m3 - m0 * m5) / det),
          float((m3 * m7 - m4 * m6) / det), float((m1 * m6 - m0 * m7) / det), float((m0 * m4 - m1 * m3) / det)};
}

// With points as row vectors, this turns by C about x first, then by B about y, then by A about z.
Mat3 mat3_rotation_from_sincos(float cA, float sA, float cB, float sB, float cC, float sC) {
  return {cB * cA,
          cB * sA,
          -sB,
          sC * sB * cA - cC * sA,
          sC * sB * sA + cC * cA,
          cB * sC,
          cC * sB * cA + sC * sA,
          cC * sB * sA - sC * cA,
          cC * cB};
}

// Angles count 256ths of a turn and wrap through the table's mask: 64 is a quarter turn, 256 is 0
// again.
Mat3 mat3_rotation_from_angles(const SineTable& t, uint32_t a, uint32_t b, uint32_t c) {
  return mat3_rotation_from_sincos(t[a].cos, t[a].sin, t[b].cos, t[b].sin, t[c].cos, t[c].sin);
}

// The axis must have unit length. For axis (0, 0, 1) with sine 1 and cosine 0 the first row is (0,
// 1, 0), so x goes to y.
Mat3 axis_rotation(const Vec3& axis, float sin_, float cos_) {
  using L = long double;
  const L x = axis.x, y = axis.y, z = axis.z, s = sin_, c = cos_, t = 1 - c;
  return {float(x * x + (1 - x * x) * c), float(x * y * t + z * s), float(x * z * t - y * s),
          float(x * y * t - z * s),       float(y * y + (1 - y * y) * c), float(y * z * t + x * s),
          float(x * z * t + y * s),       float(y * z * t - x * s), float(z * z + (1 - z * z) * c)};
}

void mat3_scale(Mat3& m, float s) {
  for (float& e : m) e *= s;
}

void transform_points(const Mat3& m, const Vec3* src, Vec3* dst, uint32_t n) {
  const __m128 r0 = _mm_set_ps(0, m[2], m[1], m[0]);
  const __m128 r1 = _mm_set_ps(0, m[5], m[4], m[3]);
  const __m128 r2 = _mm_set_ps(0, m[8], m[7], m[6]);
  for (uint32_t i = 0; i < n; ++i) {
    // Copied before the store, which is what lets src and dst be the same array.
    const Vec3 p = src[i];
    __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.x), r0), _mm_mul_ps(_mm_set1_ps(p.y), r1)),
                          _mm_mul_ps(_mm_set1_ps(p.z), r2));
    store_vec3(dst[i], r);
  }
}

void transform_points_affine(const Mat4& m, const Vec3* src, Vec3* dst, uint32_t n) {
  const __m128 r0 = _mm_load_ps(m.m), r1 = _mm_load_ps(m.m + 4), r2 = _mm_load_ps(m.m + 8),
               r3 = _mm_load_ps(m.m + 12);
  for (uint32_t i = 0; i < n; ++i) {
    const Vec3 p = src[i];
    __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.x), r0), _mm_mul_ps(_mm_set1_ps(p.y), r1)),
                          _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.z), r2), r3));
    store_vec3(dst[i], r);
  }
}

void build_sine_table(SineTable& t) {
  const long double step = 0.024543691f;  // the float nearest 2*pi/256, accumulated in long double
  long double angle = 0;
  for (auto& e : t.entries) {
    e.cos = float(std::cos(angle));
    e.sin = float(std::sin(angle));
    angle += step;
  }
}

// The seed steps by a 16-bit multiply and a byte swap; the high half of width times seed then
// picks the value. From seed 0xA1F5 with range 0 to 10: 0x46FD, swapped to 0xFD46 (64838), and
// 648380 >> 16 = 9. A seed of 0 stays 0 and returns low.
int16_t random_in_range(Random& r, int16_t low, int16_t high) {
  uint16_t s = uint16_t(r.seed * 1001u);
  s = uint16_t((s >> 8) | (s << 8));
  r.seed = s;
  const uint16_t w = uint16_t(uint16_t(high) - uint16_t(low));
  const uint16_t value = uint16_t(((uint32_t(w) * s) >> 16) + uint16_t(low));
  return int16_t(value);
}

}  // namespace tv
