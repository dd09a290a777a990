// Light shade, random lights, light positions, and the environment and spot maps built from
// the light set. The reciprocal estimates differ between processors, so values derived from
// them are compared within the estimate's error, or structurally.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/light_maps.h"
#include "scene/lights.h"

namespace tv {
namespace {

constexpr double kEst = 1.5 / 4096;  // relative error bound of the estimates

uint8_t lane(uint32_t packed, int k) { return uint8_t(packed >> (8 * k)); }
uint32_t at(const ZeroedArray<uint32_t>& map, int r, int c) { return map[size_t(r) * 512 + size_t(c)]; }

// The light set with only record 0 lit: records whose quads are all zero shade to 0.
Lights only_light_zero(Vec3 direction) {
  Lights l;
  l.set[0].direction = direction;
  for (int k = 1; k < 3; ++k) l.set[k] = LightRecord{{0, 0, 1}, {}, {}, {}, 5};
  return l;
}

TEST(TextureLights, ShadeFollowsItsFormulaPerLane) {
  const Lights lights;
  for (const LightRecord& rec : lights.set) {
    for (float d : {0.0f, 0.25f, 0.5f, 0.9f, 0.97f, 1.0f}) {
      const uint32_t got = light_shade(rec, d);
      for (int k = 0; k < 3; ++k) {
        const double q1 = rec.q1[k], q2 = rec.q2[k], q3 = rec.q3[k];
        const double v = q3 * (q2 + q1 * d + q3 * std::pow(double(d), 16)) / (q1 + q2 + q3);
        EXPECT_NEAR(lane(got, k), v, 0.5 + v * kEst + 1e-3) << "lane " << k << " d " << d;
      }
      EXPECT_EQ(lane(got, 3), 0) << "the fourth quads are all zero";
    }
    // At d = 1 the colour is Q3 exactly: the estimate's error stays below half a step.
    const uint32_t full = light_shade(rec, 1.0f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(lane(full, k), rec.q3[k]);
  }
}

TEST(TextureLights, ShadeSaturatesAtBothEnds) {
  LightRecord rec{{0, 0, -1}, {1, 255, 0, 0}, {1, 1, 0, 0}, {255, 255, 0, 0}, 5};
  EXPECT_EQ(lane(light_shade(rec, 1.5f), 0), 255);   // beyond 1 the value passes 255
  EXPECT_EQ(lane(light_shade(rec, -0.5f), 1), 0);    // 255 (1 - 127.5) / 511 clamps to 0
  EXPECT_EQ(lane(light_shade(rec, 0.5f), 2), 0);     // all-zero lane
}

TEST(TextureLights, RandomLightsDrawFourteenValuesPerRecordWithinTheirRanges) {
  Random rnd{0x1234};
  Lights l;
  random_lights(l, rnd);
  Random count{0x1234};
  for (int i = 0; i < 42; ++i) random_in_range(count, 0, 1);
  EXPECT_EQ(rnd.seed, count.seed);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const LightRecord& r = l.set[k];
    EXPECT_GE(r.direction.x, -1.0 - kEst);
    EXPECT_LT(r.direction.x, 1.0);
    EXPECT_GE(r.direction.y, -1.0 - kEst);
    EXPECT_LT(r.direction.y, 1.0);
    EXPECT_GT(r.direction.z, -1.25 * (1 + kEst));
    EXPECT_LE(r.direction.z, 0.0f);
    for (int lane = 0; lane < 4; ++lane) {
      EXPECT_GE(r.q3[lane], 220);
      EXPECT_LE(r.q3[lane], 254);
    }
    for (int lane = 0; lane < 3; ++lane) {
      EXPECT_GE(r.q1[lane], 100);
      EXPECT_LT(r.q1[lane], r.q3[lane]);
      EXPECT_GE(r.q2[lane], 1);
      EXPECT_LT(r.q2[lane], r.q1[lane]);
    }
    EXPECT_EQ(r.q1[3], 0);  // the fourth lanes keep their values
    EXPECT_EQ(r.q2[3], 0);
    // The table: halved Q1 and Q2, Q3 as it is, fourth lanes 0, direction unit length with
    // z negative.
    const TableLight& t = l.table[k];
    for (int lane = 0; lane < 3; ++lane) {
      EXPECT_EQ(t.q1[lane], float(r.q1[lane] >> 1));
      EXPECT_EQ(t.q2[lane], float(r.q2[lane] >> 1));
      EXPECT_EQ(t.q3[lane], float(r.q3[lane]));
    }
    EXPECT_EQ(t.q1[3] + t.q2[3] + t.q3[3] + t.direction[3], 0.0f);
    const double len = std::sqrt(double(t.direction[0]) * t.direction[0] + double(t.direction[1]) * t.direction[1] +
                                 double(t.direction[2]) * t.direction[2]);
    EXPECT_NEAR(len, 1.0, 2 * kEst);
    EXPECT_TRUE(std::signbit(t.direction[2]));
    EXPECT_NEAR(t.direction[0] / len * std::abs(r.direction.z), r.direction.x * std::abs(t.direction[2] / len),
                1e-4);
  }
}

TEST(TextureLights, PositionsFromTheTableDirections) {
  Lights l;  // the built-in table before normalisation has exact directions
  l.table[1].direction[0] = 0.5f, l.table[1].direction[1] = -0.25f, l.table[1].direction[2] = 0.0f;
  compute_light_positions(l);
  const float want[2][3] = {{-1500, -1500, -500}, {-2000, -1250, -1500}};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(l.positions[k].v[i], want[k][i]) << k << "," << i;
  EXPECT_EQ(l.spot_light_position().z, -500.0f);

  Lights d;
  normalize_light_table(d);
  compute_light_positions(d);
  const float about[3][3] = {{-1500, -1500, -500}, {-1091.8f, -1091.8f, -683.5f}, {-1908.2f, -1908.2f, -683.5f}};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d.positions[k].v[i], about[k][i], 1.0) << k << "," << i;
}

TEST(TextureEnvironment, NoContributingLightGivesOpaqueBlack) {
  Images im;
  // Every light points away from the viewer: no texel has 0 <= d < 1 except on the rim.
  Lights away;
  for (LightRecord& r : away.set) r.direction = {0, 0, 1};
  build_environment_map(im, away);
  EXPECT_EQ(at(im.environment, 256, 256), 0xFF000000u);
  EXPECT_EQ(at(im.environment, 300, 200), 0xFF000000u);

  // A light with d exactly 1 at the centre contributes nothing there, but lights the
  // texels around it where d falls just below 1.
  Lights exact = only_light_zero({0, 0, -1});
  build_environment_map(im, exact);
  EXPECT_EQ(at(im.environment, 256, 256), 0xFF000000u);
  EXPECT_NE(at(im.environment, 256, 266), 0xFF000000u);
}

TEST(TextureEnvironment, RowGivesXAndColumnGivesY) {
  Images im;
  const Vec3 dir{0.6f, 0.0f, -0.8f};  // brightest where N = dir: row 256 + 154, column 256
  build_environment_map(im, only_light_zero(dir));
  const uint32_t peak = at(im.environment, 256 + 154, 256);
  for (auto [r, c] : {std::pair{256 - 154, 256}, std::pair{256, 256 + 154}, std::pair{256, 256}})
    EXPECT_GT(lane(peak, 1), lane(at(im.environment, r, c), 1)) << r << "," << c;
  EXPECT_GE(lane(peak, 1), 250);  // Q3 green of record 0 is 255
}

TEST(TextureEnvironment, DefaultLightsAreSymmetricAndOpaque) {
  Images im;
  Lights l;
  normalize_light_set(l);
  build_environment_map(im, l);
  // All three default directions have x = y, so swapping row and column keeps every texel.
  for (int r = 0; r < 512; r += 7)
    for (int c = 0; c < 512; c += 5) {
      ASSERT_EQ(at(im.environment, r, c), at(im.environment, c, r)) << r << "," << c;
      ASSERT_EQ(at(im.environment, r, c) >> 24, 0xFFu);
    }
}

TEST(TextureSpot, LightZeroDiscIsCentredOnTheMiddleTexel) {
  Images im;
  Lights l;
  normalize_light_set(l);
  // Move lights 1 and 2 far off the map so only their dim floor (t = 0) remains.
  l.set[1].direction = {10, 10, -1};
  l.set[2].direction = {-10, 10, -1};
  build_spot_map(im, l);
  const uint32_t centre = at(im.spot, 256, 256);
  EXPECT_EQ(lane(centre, 0), 255);  // Q3 of record 0: blue 255, green 255
  EXPECT_EQ(lane(centre, 1), 255);
  EXPECT_EQ(centre >> 24, 0xFFu);
  for (int k = 1; k < 256; k += 9) {
    ASSERT_EQ(at(im.spot, 256 + k, 256), at(im.spot, 256 - k, 256)) << k;
    ASSERT_EQ(at(im.spot, 256, 256 + k), at(im.spot, 256, 256 - k)) << k;
    ASSERT_GE(lane(at(im.spot, 256, 256 + k - 9 > 256 ? 256 + k - 9 : 256), 1), lane(at(im.spot, 256, 256 + k), 1));
  }
  // Beyond radius 255 only the floors remain: the whole corner region is one colour.
  EXPECT_EQ(at(im.spot, 0, 0), at(im.spot, 511, 0));
  EXPECT_LT(lane(at(im.spot, 0, 0), 1), 100);
}

TEST(TextureSpot, ColumnPairsWithXAndRowWithY) {
  Images im;
  build_spot_map(im, only_light_zero({0.5f, -0.25f, -0.8f}));  // centre column 384, row 192
  const uint32_t peak = at(im.spot, 192, 384);
  EXPECT_EQ(lane(peak, 0), 255);
  EXPECT_EQ(lane(peak, 1), 255);
  EXPECT_LT(lane(at(im.spot, 384, 192), 1), 255);
  EXPECT_LT(lane(at(im.spot, 192, 384 + 60), 1), 255);
}

}  // namespace
}  // namespace tv
