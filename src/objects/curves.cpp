// ring_points, sample_curve with the Bezier and B-spline evaluators, and sweep_tube. The
// evaluators work on four parameters at once; the reciprocals (1/q, 1/6, 1/300, 1/1000) are the
// processor's estimates without refinement, so the B-spline weights sum to 1 only within
// about 2^-12.
#include "objects/curves.h"

#include <cmath>
#include <numbers>

namespace tv {

void ring_points(const Vec3& b, Vec3* dst, uint32_t n, bool jitter, Random& random, std::span<int16_t> table) {
  if (jitter)
    for (int16_t& j : table) j = random_in_range(random, 1, 600);
  uint32_t k = n;
  if (jitter) k >>= 3;
  k >>= 1;
  if (k == 0) k = 1;  // fewer points than one half turn needs: keep the step finite
  const float step = float(std::numbers::pi_v<long double> / k);
  const float e300 = rcp_estimate(300.0f), e1000 = rcp_estimate(1000.0f);
  const size_t entries = table.size();
  for (uint32_t i = 0; i < n; ++i) {
    const long double a = (long double)step * i;
    const Mat3 r = mat3_rotation_from_sincos(float(std::cos(a)), float(std::sin(a)), 1, 0, 1, 0);
    dst[i] = mat3_apply(r, b);
    if (jitter && entries) {
      const auto j = [&](size_t idx) { return (float(table[idx % entries]) - e300) * e1000; };
      dst[i].x += j(size_t(3) * i);
      dst[i].y += j(size_t(3) * i + 1);
      dst[i].z += j(size_t(3) * i + 2);
    }
  }
}

namespace {

// Four weighted sums of the control points: out[l] = sum_c w_c[l] * p[c].
void combine(const Vec3* p, const __m128 w[4], Vec3 out[4]) {
  __m128 x = _mm_setzero_ps(), y = _mm_setzero_ps(), z = _mm_setzero_ps();
  for (int c = 0; c < 4; ++c) {
    x = _mm_add_ps(x, _mm_mul_ps(w[c], _mm_set1_ps(p[c].x)));
    y = _mm_add_ps(y, _mm_mul_ps(w[c], _mm_set1_ps(p[c].y)));
    z = _mm_add_ps(z, _mm_mul_ps(w[c], _mm_set1_ps(p[c].z)));
  }
  alignas(16) float fx[4], fy[4], fz[4];
  _mm_store_ps(fx, x);
  _mm_store_ps(fy, y);
  _mm_store_ps(fz, z);
  for (int l = 0; l < 4; ++l) out[l] = {fx[l], fy[l], fz[l]};
}

}  // namespace

void bezier_segment(const Vec3* p, const float tv4[4], Vec3 out[4]) {
  const __m128 t = _mm_loadu_ps(tv4), one = _mm_set1_ps(1.0f), three = _mm_set1_ps(3.0f);
  const __m128 u = _mm_sub_ps(one, t);
  const __m128 w[4] = {
      _mm_mul_ps(_mm_mul_ps(u, u), u),
      _mm_mul_ps(_mm_mul_ps(three, t), _mm_mul_ps(u, u)),
      _mm_mul_ps(_mm_mul_ps(three, _mm_mul_ps(t, t)), u),
      _mm_mul_ps(_mm_mul_ps(t, t), t),
  };
  combine(p, w, out);
}

void bspline_segment(const Vec3* p, const float tv4[4], Vec3 out[4]) {
  const __m128 t = _mm_loadu_ps(tv4), t2 = _mm_mul_ps(t, t), t3 = _mm_mul_ps(t2, t);
  const __m128 e6 = _mm_set1_ps(rcp_estimate(6.0f));
  const auto c = [](float v) { return _mm_set1_ps(v); };
  // B0 = 1 - 3t + 3t^2 - t^3, B1 = 4 - 6t^2 + 3t^3, B2 = 1 + 3t + 3t^2 - 3t^3, B3 = t^3; all / 6.
  const __m128 b0 = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(c(1), _mm_mul_ps(c(3), t)), _mm_mul_ps(c(3), t2)), t3);
  const __m128 b1 = _mm_add_ps(_mm_sub_ps(c(4), _mm_mul_ps(c(6), t2)), _mm_mul_ps(c(3), t3));
  const __m128 b2 =
      _mm_sub_ps(_mm_add_ps(_mm_add_ps(c(1), _mm_mul_ps(c(3), t)), _mm_mul_ps(c(3), t2)), _mm_mul_ps(c(3), t3));
  const __m128 w[4] = {_mm_mul_ps(b0, e6), _mm_mul_ps(b1, e6), _mm_mul_ps(b2, e6), _mm_mul_ps(t3, e6)};
  combine(p, w, out);
}

uint32_t sample_curve(const Vec3* control, uint32_t m, uint32_t q, CurveKind kind, Vec3* dst) {
  const uint32_t rounds = q / 4;
  const float r = rcp_estimate(float(q));
  const float increment = 4 * r;
  uint32_t written = 0;
  for (uint32_t g = 0; g <= m; ++g) {
    const Vec3* first = kind == CurveKind::Bezier ? control + size_t(3) * g : control + g;
    float t[4] = {1 * r, 2 * r, 3 * r, 4 * r};
    for (uint32_t k = 0; k < rounds; ++k) {
      if (kind == CurveKind::Bezier)
        bezier_segment(first, t, dst + written);
      else
        bspline_segment(first, t, dst + written);
      written += 4;
      for (float& v : t) v += increment;
    }
  }
  return written;
}

TubeCounts sweep_tube(const Vec3* p, uint32_t n, uint32_t k, float rho, Vec3* vdst, Face* fdst) {
  if (k == 0) return {};
  const float theta1 = 6.2831855f / float(k);
  for (uint32_t i = 0; i < n; ++i) {
    Vec3 d1 = vec3_sub(p[i + 1], p[i]);
    Vec3 d2 = vec3_sub(p[i + 1], p[i + 2]);  // backwards along the path
    vec3_normalize(d1);
    vec3_normalize(d2);
    Vec3 w = vec3_cross(d1, d2);
    vec3_normalize(w);
    const Vec3 r0{rho * w.x, rho * w.y, rho * w.z};
    for (uint32_t j = 0; j < k; ++j) {
      const long double theta = (long double)theta1 * j;
      // Sine and cosine exchanged on purpose: a rotation by pi/2 - theta, so each ring starts
      // a quarter turn from r0 and runs against theta; the face winding below relies on it.
      const Mat3 m = axis_rotation(d2, float(std::cos(theta)), float(std::sin(theta)));
      const Vec3 s = mat3_apply(m, r0);
      vdst[size_t(i) * k + j] = {p[i].x + s.x, p[i].y + s.y, p[i].z + s.z};
    }
  }
  if (n < 3) return {n * k, 0};
  Face* f = fdst;
  for (uint32_t i = 0; i + 2 < n; ++i) {
    const uint32_t a = i * k;
    for (uint32_t j = 0; j + 1 < k; ++j) {
      *f++ = {a + j, a + j + 1, a + j + k};
      *f++ = {a + j + k + 1, a + j + k, a + j + 1};
    }
    *f++ = {a + k - 1, a + k, a + 2 * k - 1};
    *f++ = {a, a + k, a + k - 1};
  }
  return {n * k, 2 * k * (n - 2)};
}

}  // namespace tv
