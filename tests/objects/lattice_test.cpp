// The "FFD" lattice: the evaluators, the deformation at rest and after a drag, and the
// write-back of a dragged control point.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/lattice.h"
#include "objects/object_rig.h"
#include "support/sine_table.h"

namespace tv {
namespace {

struct LatticeTest : ::testing::Test {
  test::ObjectRig p;
  void SetUp() override {
    p.sine = support::sine_table();
    prepare_lattice(p.lattice);
    p.layout.viewHalfWidth = 300;
    p.layout.viewHalfHeight = 200;
    p.view.zoomScale = 150.0f;
    p.view.rotationAngles[0] = 20, p.view.rotationAngles[1] = 7, p.view.rotationAngles[2] = 240;
    p.view.rotationMatrix = mat3_rotation_from_angles(p.sine, 7, 20, 240);
    p.view.viewMatrix = p.view.rotationMatrix;
    mat3_scale(p.view.viewMatrix, p.view.zoomScale);
  }
  // A left release after a drag of lattice point `index`, in the mode "FFD" shows.
  void write_back(uint16_t index) {
    write_back_lattice_point(p.lattice, p.table.mode<LatticeMode>(Id::Ffd), p.layout, p.view, index);
  }
  // A grid of points over [-s, s]^3 (view space, not centred).
  std::vector<Vec3> grid(float s, int n = 7) const {
    std::vector<Vec3> v;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
          v.push_back({s * (2.0f * i / (n - 1) - 1), s * (2.0f * j / (n - 1) - 1), s * (2.0f * k / (n - 1) - 1)});
    return v;
  }
  void apply(LatticeMode mode, std::vector<Vec3>& v) {
    apply_lattice(p.lattice, mode, p.view.rotationMatrix, v.data(), uint32_t(v.size()), p.view.zoomScale, {0, 0, 0});
  }
  // What the centring step and the control-net overlay do to a dragged point's screen position.
  void drag_screen_point(int i, float dx, float dy) {
    Vec3& s = p.lattice.screenPoints[i];
    s = {s.x + p.layout.viewHalfWidth + dx, s.y + p.layout.viewHalfHeight + dy, s.z};
  }
};

TEST_F(LatticeTest, TheRestLatticeIsTheSurfaceOfAFourByFourGrid) {
  const LatticeState& l = p.lattice;
  // Face z = +1 row by row; y = (2r - 3) / 3, x = (2c - 3) / 3 (fitted with an estimate).
  EXPECT_NEAR(l.points[5].x, -1.0f / 3, 1e-3);
  EXPECT_NEAR(l.points[5].y, -1.0f / 3, 1e-3);
  EXPECT_NEAR(l.points[5].z, 1.0f, 1e-3);
  EXPECT_NEAR(l.points[16].z, -1.0f, 1e-3);
  EXPECT_EQ(l.patches[1][4], 32);  // 1-based numbers turned 0-based
}

TEST_F(LatticeTest, EvaluatorsInterpolateTheirCornerControls) {
  LatticeControls c{};
  for (int i = 0; i < 64; ++i) c.x[i] = float(i), c.y[i] = float(100 + i), c.z[i] = float(200 + i);
  struct Case {
    float u, v, w;
    int index;  // the control point the volume reaches at this corner
  };
  // Patch k is weighted with 1 - v, row with u, column with w.
  const Case cases[] = {{0, 1, 0, 0}, {0, 1, 1, 3}, {1, 1, 0, 12}, {0, 0, 0, 48}, {1, 0, 1, 63}};
  for (const Case& k : cases) {
    const Vec3 q = volume_point(c, k.u, k.v, k.w);
    EXPECT_FLOAT_EQ(q.x, float(k.index)) << k.u << k.v << k.w;
    EXPECT_FLOAT_EQ(q.z, float(200 + k.index));
  }
  // The patch: rows with v, columns with u; z is not produced.
  EXPECT_FLOAT_EQ(patch_point(c, 1, 0).x, 3.0f);
  EXPECT_FLOAT_EQ(patch_point(c, 0, 1).y, 112.0f);
  EXPECT_FLOAT_EQ(patch_point(c, 0.5f, 0.5f).x, 7.5f);  // linear controls stay linear
  EXPECT_EQ(patch_point(c, 0.5f, 0.5f).z, 0.0f);
}

TEST_F(LatticeTest, AtRestNeitherModeMovesThePoints) {
  const std::vector<Vec3> before = grid(p.view.zoomScale);
  std::vector<Vec3> v = before;
  apply(LatticeMode::Volume, v);
  for (size_t i = 0; i < v.size(); ++i) {
    ASSERT_EQ(v[i].x, before[i].x);
    ASSERT_EQ(v[i].y, before[i].y);
    ASSERT_EQ(v[i].z, before[i].z);
  }
  v = before;
  apply(LatticeMode::Patch, v);
  // Only the estimate of 1/2 separates the patch from the identity.
  const float tolerance = 4 * p.view.zoomScale * 1.5f / 4096;
  for (size_t i = 0; i < v.size(); ++i) {
    ASSERT_NEAR(v[i].x, before[i].x, tolerance);
    ASSERT_NEAR(v[i].y, before[i].y, tolerance);
    ASSERT_EQ(v[i].z, before[i].z);
  }
}

TEST_F(LatticeTest, DraggingPatchPointFiveMovesThePictureMostNearItsPlace) {
  p.table[Id::Ffd].current = uint8_t(LatticeMode::Patch);
  std::vector<Vec3> v = grid(p.view.zoomScale, 13);
  apply(LatticeMode::Patch, v);
  const std::vector<Vec3> before = v;
  drag_screen_point(5, 30, -20);
  write_back(5);
  v = grid(p.view.zoomScale, 13);
  apply(LatticeMode::Patch, v);
  size_t most = 0;
  float best = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const float d = std::hypot(v[i].x - before[i].x, v[i].y - before[i].y);
    if (d > best) best = d, most = i;
    ASSERT_EQ(v[i].z, before[i].z);  // the patch changes no depth
  }
  // A Bezier patch moves its surface most where the control's weight peaks, at u = v = 1/3:
  // the picture point (-1/3, -1/3) of the view-space square.
  const float s = p.view.zoomScale;
  EXPECT_NEAR(before[most].x / s, -1.0f / 3, 0.1f);
  EXPECT_NEAR(before[most].y / s, -1.0f / 3, 0.1f);
  EXPECT_NEAR(best, 16.0f / 81 * std::hypot(30.0f, 20.0f), 0.2f);  // B1(1/3)^2 = 16/81 of the drag
  // Its screen point is now where it was dragged to.
  const Vec3& sp = p.lattice.screenPoints[5];
  EXPECT_NEAR(sp.x, -s / 3 + 30, 0.5f);
  EXPECT_NEAR(sp.y, -s / 3 - 20, 0.5f);
}

TEST_F(LatticeTest, VolumeWriteBackPutsThePointUnderThePointer) {
  p.table[Id::Ffd].current = uint8_t(LatticeMode::Volume);
  std::vector<Vec3> v = grid(p.view.zoomScale, 3);
  apply(LatticeMode::Volume, v);
  const Vec3 was = p.lattice.screenPoints[21];
  drag_screen_point(21, -12, 17);
  write_back(21);
  apply(LatticeMode::Volume, v);
  const Vec3& now = p.lattice.screenPoints[21];
  EXPECT_NEAR(now.x, was.x - 12, 1e-3f);
  EXPECT_NEAR(now.y, was.y + 17, 1e-3f);
  EXPECT_NEAR(now.z, was.z, 1e-3f);  // the drag keeps the depth
  // The rest lattice is untouched; a reset brings the point back.
  reset_lattice(p.lattice);
  EXPECT_EQ(p.lattice.points[21].x, p.lattice.rest[21].x);
}

TEST_F(LatticeTest, WriteBackIgnoresAStaleIndexAndTheLatticeOff) {
  const auto before = p.lattice.points;
  p.table[Id::Ffd].current = uint8_t(LatticeMode::Off);
  write_back(2);  // every left release with "FFD" off
  p.table[Id::Ffd].current = uint8_t(LatticeMode::Volume);
  write_back(0xFFFF);
  write_back(56);
  for (int i = 0; i < kLatticePoints; ++i) EXPECT_EQ(p.lattice.points[i].x, before[i].x);
}

}  // namespace
}  // namespace tv
