/*
 * Checks the numeric base: the random generator, the 256-step sine table, the fast reciprocal
 * estimates, and the vector and matrix routines built on them. Results that go through an estimate
 * are compared within its relative error, accumulated or trigonometric ones within a small
 * tolerance, and exact ones with plain equality. Loosening an exact comparison would hide a change
 * in the arithmetic.
 */
#include "core/math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tv {
namespace {

constexpr float kEstimateBound = 1.5f / 4096.0f;  // relative error of the hardware estimates

// Pins the sequence itself: 253 is 0xFD, the high byte of the new seed 0xFD46.
TEST(Random, FirstValueAfterSeeding) {
  Random r;
  EXPECT_EQ(r.seed, 0xA1F5);
  EXPECT_EQ(random_in_range(r, 0, 256), 253);
  EXPECT_EQ(r.seed, 0xFD46);
}

// The low end can be returned, the high end cannot.
TEST(Random, StaysInRange) {
  Random r;
  for (int i = 0; i < 2000; ++i) {
    const int v = random_in_range(r, -1000, 1000);
    ASSERT_GE(v, -1000);
    ASSERT_LT(v, 1000);
  }
  Random b;
  EXPECT_EQ(random_in_range(b, 7, 7), 7);  // zero width gives low
}

// The step 0.024543691 is a full turn divided by 256, so entry 64 is a quarter turn. The tolerance
// leaves room for rounding that builds up over the steps.
TEST(SineTable, EntriesFollowTheAccumulatedStep) {
  SineTable t;
  build_sine_table(t);
  EXPECT_EQ(t[0].cos, 1.0f);
  EXPECT_EQ(t[0].sin, 0.0f);
  EXPECT_NEAR(t[64].cos, 0.0f, 1e-6f);
  EXPECT_NEAR(t[64].sin, 1.0f, 1e-6f);
  EXPECT_NEAR(t[128].cos, -1.0f, 1e-6f);
  EXPECT_NEAR(t[192].sin, -1.0f, 1e-6f);
  // Only the low 8 bits index the table.
  EXPECT_EQ(t[256].cos, t[0].cos);
  // 293 has the low byte 37, so angles may run past a full turn without being reduced first.
  EXPECT_EQ(t[256 + 37].sin, t[37].sin);
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(t[uint32_t(i)].sin, std::sin(i * 0.024543691), 2e-6) << i;
}

TEST(Estimates, StayWithinTheirErrorBound) {
  for (float x : {0.001f, 0.5f, 1.0f, 3.0f, 1234.5f}) {
    // Multiplying by x turns the difference from 1 into a relative error, so one bound serves
    // small and large inputs.
    EXPECT_NEAR(rcp_estimate(x) * x, 1.0f, kEstimateBound) << x;
    EXPECT_NEAR(rsqrt_estimate(x) * std::sqrt(x), 1.0f, kEstimateBound) << x;
  }
  alignas(16) float out[4];
  // _mm_set_ps takes the highest lane first, so lane i holds the square of i + 1; lane 2 holds 9
  // and its estimate times 3 must be near 1.
  _mm_store_ps(out, rsqrt_estimate4(_mm_set_ps(16.f, 9.f, 4.f, 1.f)));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i] * float(i + 1), 1.0f, kEstimateBound);
}

TEST(Vectors, NormalizeCrossAndDot) {
  Vec3 v{3, 4, 0};
  vec3_normalize(v);
  // The length is 5, giving 0.6 and 0.8; the bound is scaled by each result because the error is
  // relative.
  EXPECT_NEAR(v.x, 0.6f, 0.6f * kEstimateBound);
  EXPECT_NEAR(v.y, 0.8f, 0.8f * kEstimateBound);
  EXPECT_EQ(v.z, 0.0f);
  Vec3 zero{0, 0, 0};
  vec3_normalize(zero);  // the estimate of 1/sqrt(0) is infinite: 0 * inf
  EXPECT_TRUE(std::isnan(zero.x));

  const Vec3 c = vec3_cross({1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(c.z, 1.0f);
  Vec3 r;
  // The four-lane version must agree exactly with the scalar one; both give (-3, 6, -3), which
  // floats hold without rounding.
  store_vec3(r, vec3_cross4(load_vec3({2, 3, 4}), load_vec3({5, 6, 7})));
  const Vec3 s = vec3_cross({2, 3, 4}, {5, 6, 7});
  EXPECT_EQ(r.x, s.x);
  EXPECT_EQ(r.y, s.y);
  EXPECT_EQ(r.z, s.z);
  EXPECT_EQ(vec3_dot({1, 2, 3}, {4, 5, 6}), 32.0f);
}

TEST(Matrices, RotationInverseAndTransform) {
  SineTable t;
  build_sine_table(t);
  const Mat3 id = mat3_rotation_from_angles(t, 0, 0, 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(id[size_t(i)], i % 4 == 0 ? 1.0f : 0.0f);

  // Angle A turns about z: 64 (a quarter turn) takes the x axis to y.
  const Mat3 rz = mat3_rotation_from_angles(t, 64, 0, 0);
  const Vec3 px = mat3_apply(rz, {1, 0, 0});
  EXPECT_NEAR(px.y, 1.0f, 1e-6f);
  EXPECT_NEAR(px.x, 0.0f, 1e-6f);

  Mat3 m = mat3_rotation_from_angles(t, 17, 99, 200);
  mat3_scale(m, 250.0f);
  const Mat3 inv = mat3_inverse(m);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      float sum = 0;
      // Matrices are stored by rows, so this sums row r of m against column c of the inverse.
      for (int k = 0; k < 3; ++k) sum += m[size_t(3 * r + k)] * inv[size_t(3 * k + c)];
      EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f);
    }

  // In place, and exactly n points: the element after the last stays untouched.
  Vec3 pts[3] = {{1, 2, 3}, {-1, 0.5f, 2}, {9, 9, 9}};
  // The expected points are computed first, because the in-place transform overwrites its input.
  const Vec3 want0 = mat3_apply(m, pts[0]), want1 = mat3_apply(m, pts[1]);
  transform_points(m, pts, pts, 2);
  EXPECT_NEAR(pts[0].x, want0.x, 1e-3f);
  EXPECT_NEAR(pts[1].z, want1.z, 1e-3f);
  EXPECT_EQ(pts[2].x, 9.0f);

  // The arguments after the axis are the sine and then the cosine.
  const Mat3 axis = axis_rotation({0, 0, 1}, 1.0f, 0.0f);  // a quarter turn about z
  const Vec3 ax = mat3_apply(axis, {1, 0, 0});
  EXPECT_NEAR(ax.y, 1.0f, 1e-6f);

  Mat4 aff{};
  aff.m[0] = aff.m[5] = aff.m[10] = 1.0f;
  // The x offset sits in element 12, so 1 becomes 11. Element 15 stays 0 and the result is still
  // finite, so nothing is divided by a fourth coordinate.
  aff.m[12] = 10.0f;
  Vec3 p{1, 2, 3};
  transform_points_affine(aff, &p, &p, 1);
  EXPECT_EQ(p.x, 11.0f);
  EXPECT_EQ(p.z, 3.0f);
}

}  // namespace
}  // namespace tv
