// The ray/triangle test: hits with their t and barycentric values, the bounded window, the
// tolerances at the edges, rays parallel to the plane, degenerate triangles and non-numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ray_triangle.h"

namespace tv {
namespace {

// The triangle (0,0,0), (10,0,0), (0,10,0) in the plane z = 0; u runs along x, v along y.
const Vec3 c0{0, 0, 0}, c1{10, 0, 0}, c2{0, 10, 0};
const Vec3 down{0, 0, 1};

// A ray from 20 units in front of (10u, 10v, 0) straight at it.
RayHit shoot(float u, float v, bool bounded = false, float tMax = 0) {
  return ray_triangle_test({10 * u, 10 * v, -20}, down, c0, c1, c2, bounded, tMax);
}

TEST(RayTriangle, HitCarriesTAndBarycentrics) {
  const RayHit r = shoot(0.25f, 0.5f);
  ASSERT_TRUE(r.hit);
  // Every value comes through the reciprocal estimate (relative error below 1.5 * 2^-12).
  EXPECT_NEAR(r.t, 20.0f, 20.0f * 4e-4f);
  EXPECT_NEAR(r.u, 0.25f, 1e-4f);
  EXPECT_NEAR(r.v, 0.5f, 1e-4f);
}

TEST(RayTriangle, EdgesAcceptTheirToleranceOnly) {
  const struct {
    float u, v;
    bool hit;
  } cases[] = {
      {-0.00005f, 0.5f, true},  {-0.001f, 0.5f, false},   // u's lower bound -0.0001
      {0.5f, -0.00005f, true},  {0.5f, -0.001f, false},   // v's lower bound
      {0.5f, 0.50005f, true},   {0.5f, 0.501f, false},    // u + v <= 1.0001
      {1.00005f, 0.0f, true},   {1.001f, 0.0f, false},    // u <= 1.0001
      {0.0f, 0.0f, true},       {0.0f, 1.0f, true},       // the corners
  };
  for (const auto& c : cases) EXPECT_EQ(shoot(c.u, c.v).hit, c.hit) << c.u << ", " << c.v;
}

TEST(RayTriangle, BoundedWindowIsAboveAMillionthUpToTMax) {
  EXPECT_TRUE(shoot(0.2f, 0.2f, true, 21.0f).hit);
  EXPECT_FALSE(shoot(0.2f, 0.2f, true, 19.0f).hit);
  // Behind the origin: the unbounded test reports it with a negative t, the bounded one misses.
  const RayHit behind = ray_triangle_test({2, 2, 5}, down, c0, c1, c2, false);
  EXPECT_TRUE(behind.hit);
  EXPECT_LT(behind.t, 0.0f);
  EXPECT_FALSE(ray_triangle_test({2, 2, 5}, down, c0, c1, c2, true, 100.0f).hit);
  // Starting on the triangle: t = 0 is not above 0.000001.
  EXPECT_FALSE(ray_triangle_test({2, 2, 0}, down, c0, c1, c2, true, 100.0f).hit);
}

TEST(RayTriangle, ParallelDegenerateAndNonNumbersMiss) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the plane, through the triangle, and parallel above it.
  EXPECT_FALSE(ray_triangle_test({-5, 2, 0}, {1, 0, 0}, c0, c1, c2, false).hit);
  EXPECT_FALSE(ray_triangle_test({-5, 2, -1}, {1, 0, 0}, c0, c1, c2, false).hit);
  EXPECT_FALSE(ray_triangle_test({-5, 2, 0}, {0.6f, 0.8f, 0}, c0, c1, c2, false).hit);
  // One point; three points on a line.
  EXPECT_FALSE(ray_triangle_test({0, 0, -1}, down, c0, c0, c0, false).hit);
  EXPECT_FALSE(ray_triangle_test({1, 0, -1}, down, c0, c1, {5, 0, 0}, false).hit);
  EXPECT_FALSE(ray_triangle_test({nan, 2, -20}, down, c0, c1, c2, false).hit);
  EXPECT_FALSE(ray_triangle_test({2, 2, -20}, down, c0, {nan, 0, 0}, c2, false).hit);
  EXPECT_FALSE(ray_triangle_test({2, 2, -20}, down, c0, c1, c2, true, nan).hit);
}

}  // namespace
}  // namespace tv
