// ring_points, sample_curve and sweep_tube.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "objects/curves.h"

namespace tv {
namespace {

constexpr float kEstimate = 1.5f / 4096;  // relative error of the reciprocal estimates

TEST(RingPoints, UnitCircleWithoutJitter) {
  Random random;
  std::vector<int16_t> table(63750);
  std::vector<Vec3> p(28);
  ring_points(kRingVector, p.data(), 28, false, random, table);
  EXPECT_EQ(random.seed, Random{}.seed);  // no jitter draws nothing
  for (uint32_t i = 0; i < 28; ++i) {
    EXPECT_NEAR(std::hypot(p[i].x, p[i].y), 1.0, 1e-6);
    EXPECT_EQ(p[i].z, 0.0f);
    EXPECT_NEAR(p[i].x, std::cos(2 * M_PI * i / 28), 1e-5);
    EXPECT_NEAR(p[i].y, std::sin(2 * M_PI * i / 28), 1e-5);
  }
  EXPECT_NEAR(p[7].x, 0.0f, 1e-6);
  EXPECT_NEAR(p[7].y, 1.0f, 1e-6);
}

TEST(RingPoints, JitterAddsPositiveOffsetsBelowSixTenths) {
  Random random;
  std::vector<int16_t> table(63750);
  std::vector<Vec3> p(200);
  ring_points(kRingVector, p.data(), 200, true, random, table);
  for (int16_t j : table) {
    ASSERT_GE(j, 1);
    ASSERT_LE(j, 599);
  }
  for (uint32_t i = 0; i < 200; ++i) {
    const double a = M_PI / 12 * i;  // 15 degree steps: 8 1/3 turns
    const double dx = p[i].x - std::cos(a), dy = p[i].y - std::sin(a), dz = p[i].z;
    for (double d : {dx, dy, dz}) {
      EXPECT_GT(d, 0.0);
      EXPECT_LT(d, 0.6);
    }
    EXPECT_NEAR(dx, (table[3 * i] - 1.0 / 300) / 1000, 0.6 * 2 * kEstimate + 1e-5);
  }
}

// A straight control chain along x: P_i = (i, 0, 0), so a Bezier point is x = 3g + 3t and a
// B-spline point x = g + 1 + t; a NaN just past the last point a chain may read.
std::vector<Vec3> line_chain(size_t used) {
  std::vector<Vec3> p;
  for (size_t i = 0; i < used; ++i) p.push_back({float(i), 0, 0});
  p.push_back({NAN, NAN, NAN});
  return p;
}

TEST(SampleCurve, CountsParametersAndReach) {
  struct Case {
    CurveKind kind;
    uint32_t m, q;
    size_t reads;  // control points read
  };
  const Case cases[] = {{CurveKind::Bezier, 0, 20, 4}, {CurveKind::Bezier, 3, 8, 13},
                        {CurveKind::BSpline, 0, 20, 4}, {CurveKind::BSpline, 5, 12, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " m " << c.m << " q " << c.q);
    const auto p = line_chain(c.reads);
    std::vector<Vec3> out((c.m + 1) * c.q + 1, Vec3{-7, -7, -7});
    EXPECT_EQ(sample_curve(p.data(), c.m, c.q, c.kind, out.data()), (c.m + 1) * c.q);
    EXPECT_EQ(out.back().x, -7.0f);  // nothing written past the count
    for (uint32_t g = 0; g <= c.m; ++g)
      for (uint32_t j = 1; j <= c.q; ++j) {
        const Vec3& s = out[g * c.q + j - 1];
        const double t = double(j) / c.q;
        const double expect = c.kind == CurveKind::Bezier ? 3 * g + 3 * t : g + 1 + t;
        ASSERT_NEAR(s.x, expect, 4e-3 * (expect + 1)) << "segment " << g << " sample " << j;
        ASSERT_EQ(s.y, 0.0f);
      }
  }
}

TEST(SampleCurve, FirstSampleJustAfterTheStartLastAtTheEnd) {
  // Bezier with the end points 0 and 1 on x and the inner ones making it linear in t.
  const Vec3 p[5] = {{0, 0, 0}, {1.0f / 3, 0, 0}, {2.0f / 3, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  Vec3 out[20];
  sample_curve(p, 0, 20, CurveKind::Bezier, out);
  EXPECT_NEAR(out[0].x, 0.05f, 0.05f * 4 * kEstimate);
  EXPECT_NEAR(out[19].x, 1.0f, 4 * kEstimate);
}

TEST(SampleCurve, QuarterRoundsDown) {
  const auto p = line_chain(4);
  std::vector<Vec3> out(16, Vec3{-7, -7, -7});
  EXPECT_EQ(sample_curve(p.data(), 0, 10, CurveKind::BSpline, out.data()), 8u);
  EXPECT_EQ(out[8].x, -7.0f);
}

TEST(SweepTube, CountsAndTheUnusedLastRing) {
  // A path that turns in the xy plane (no three collinear points).
  std::vector<Vec3> path;
  for (int i = 0; i < 5; ++i) path.push_back({float(i), float(i * i) * 0.5f, 0});
  std::vector<Vec3> v(24 + 1);
  std::vector<Face> f(16 + 1, Face{99, 99, 99});
  const TubeCounts c = sweep_tube(path.data(), 3, 8, 0.25f, v.data(), f.data());
  EXPECT_EQ(c.vertexCount, 24u);
  EXPECT_EQ(c.faceCount, 16u);
  EXPECT_EQ(f[16].a, 99u);
  std::vector<int> used(24);
  for (uint32_t i = 0; i < 16; ++i)
    for (int k = 0; k < 3; ++k) {
      ASSERT_LT(f[i][k], 24u);
      ++used[f[i][k]];
    }
  for (int i = 0; i < 16; ++i) EXPECT_GT(used[i], 0) << i;
  for (int i = 16; i < 24; ++i) EXPECT_EQ(used[i], 0) << i;
  // Each ring lies at the radius round its path point, perpendicular to the path's turn.
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t j = 0; j < 8; ++j) {
      const Vec3 d = vec3_sub(v[r * 8 + j], path[r]);
      EXPECT_NEAR(std::sqrt(vec3_dot(d, d)), 0.25, 0.25 * 4 * kEstimate);
    }
  // The two faces of one quad share its diagonal in opposite directions.
  EXPECT_EQ(f[0].b, f[1].c);
  EXPECT_EQ(f[0].c, f[1].b);
}

TEST(SweepTube, DegenerateInputsStayInsideTheArrays) {
  std::vector<Vec3> straight = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  std::vector<Vec3> v(3 * 4);
  std::vector<Face> f(2 * 4);
  TubeCounts c = sweep_tube(straight.data(), 3, 4, 1.0f, v.data(), f.data());
  EXPECT_EQ(c.faceCount, 8u);
  EXPECT_TRUE(std::isnan(v[0].x));  // a straight path has no spoke direction
  c = sweep_tube(straight.data(), 2, 4, 1.0f, v.data(), f.data());
  EXPECT_EQ(c.vertexCount, 8u);
  EXPECT_EQ(c.faceCount, 0u);
  c = sweep_tube(straight.data(), 3, 0, 1.0f, v.data(), f.data());
  EXPECT_EQ(c.vertexCount, 0u);
}

}  // namespace
}  // namespace tv
