// Vector, matrix and random helpers shared by the renderer, the builders and the mesh
// operations. Reciprocals and reciprocal square roots are the processor's estimates
// (relative error at most 1.5 * 2^-12) without refinement, as the image arithmetic expects.
#pragma once
#include <pmmintrin.h>

#include <array>
#include <cstdint>

#include "core/types.h"

namespace tv {

using Mat3 = std::array<float, 9>;   // row-major; rows are the images of the x, y, z axes
struct alignas(16) Mat4 {            // four rows of four floats (affine: p' = x r0 + y r1 + z r2 + r3)
  float m[16];
};

// --- estimates -------------------------------------------------------------------------
inline float rcp_estimate(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }
inline float rsqrt_estimate(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }
inline __m128 rcp_estimate4(__m128 x) { return _mm_rcp_ps(x); }
inline __m128 rsqrt_estimate4(__m128 x) { return _mm_rsqrt_ps(x); }

// --- vectors ---------------------------------------------------------------------------
inline Vec3 vec3_sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 vec3_cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float vec3_dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Register forms: the w lane is ignored on input and zero on output.
__m128 vec3_cross4(__m128 a, __m128 b);
inline __m128 load_vec3(const Vec3& v) { return _mm_set_ps(0.f, v.z, v.y, v.x); }
inline void store_vec3(Vec3& v, __m128 r) {
  alignas(16) float f[4];
  _mm_store_ps(f, r);
  v = {f[0], f[1], f[2]};
}
// v * rsqrt_estimate(x^2 + y^2 + z^2), in place. A zero vector becomes non-numbers.
void vec3_normalize(Vec3& v);

// --- matrices --------------------------------------------------------------------------
inline Vec3 mat3_apply(const Mat3& m, const Vec3& p) {
  return {p.x * m[0] + p.y * m[3] + p.z * m[6], p.x * m[1] + p.y * m[4] + p.z * m[7],
          p.x * m[2] + p.y * m[5] + p.z * m[8]};
}
Mat3 mat3_inverse(const Mat3& m);  // adjugate over the determinant, in long double
Mat3 mat3_rotation_from_sincos(float cA, float sA, float cB, float sB, float cC, float sC);
struct SineTable;
Mat3 mat3_rotation_from_angles(const SineTable& table, uint32_t a, uint32_t b, uint32_t c);
Mat3 axis_rotation(const Vec3& axis, float s, float c);  // Rodrigues form, long double
void mat3_scale(Mat3& m, float s);
// dst[i] = src[i] transformed by m, i in 0..n-1; src == dst is allowed.
void transform_points(const Mat3& m, const Vec3* src, Vec3* dst, uint32_t n);
void transform_points_affine(const Mat4& m, const Vec3* src, Vec3* dst, uint32_t n);

// --- sine table ------------------------------------------------------------------------
struct SineTable {
  struct Entry {
    float cos, sin;
  };
  std::array<Entry, 256> entries{};
  const Entry& operator[](uint32_t angle) const { return entries[angle & 0xFF]; }
};
void build_sine_table(SineTable& table);

// --- random ----------------------------------------------------------------------------
// The one pseudo-random generator: a 16-bit seed, 0xA1F5 at start-up.
struct Random {
  uint16_t seed = 0xA1F5;
};
// low <= value < high when low < high and all fit in i16; high < low gives the wrapped width.
int16_t random_in_range(Random& r, int16_t low, int16_t high);

}  // namespace tv
