// Inside-vertex marking on one worker against the plain pass (every view into a freshly
// cleared image, a scalar walk), and the view raster's four-lane walk against the plain walk.
#include <gtest/gtest.h>

#include <random>

#include "core/memory.h"
#include "mesh/inside_vertices.h"
#include "mesh/view_raster.h"
#include "repair_fixture.h"
#include "repair_reference.h"
#include "support/sine_table.h"

namespace tv {
namespace {

using test::Mesh;

// A box with a small triangle at its centre, and a second box half outside the first, whose
// inner corners are buried in it; small on the image, so the plain pass stays quick.
Mesh box_scene() {
  Mesh m;
  test::add_box(m, {0, 0, 0}, {0.1f, 0.0875f, 0.1125f}, test::identity());
  const uint32_t b = uint32_t(m.v.size());
  m.v.push_back({-0.0125f, -0.0125f, 0.0025f});
  m.v.push_back({0.015f, -0.00625f, -0.00375f});
  m.v.push_back({0.0f, 0.01375f, 0.00625f});
  m.f.push_back({b, b + 1, b + 2});
  test::add_box(m, {0.1f, 0.0625f, 0.025f}, {0.0375f, 0.03125f, 0.025f}, test::tilt());
  return m;
}

// Small triangles in a small part of the image, those near the centre shut in by a box.
Mesh shut_in_soup() {
  std::mt19937 rng(21);
  Mesh m = test::random_soup(rng, 400, 0.05f, false);
  for (Vec3& v : m.v) v = {v.x * 0.25f, v.y * 0.25f, v.z * 0.25f};
  test::add_box(m, {0, 0, 0}, {0.08f, 0.08f, 0.08f}, test::tilt());
  return m;
}

TEST(InsideVertices, OneWorkerMatchesThePlainPass) {
  const SineTable& sine = support::sine_table();
  for (const Mesh& m : {box_scene(), shut_in_soup()}) {
    const uint32_t nv = uint32_t(m.v.size()), nf = uint32_t(m.f.size());
    const std::vector<bool> want = reference::seen_vertices(m.v.data(), nv, m.f.data(), nf, sine);
    uint32_t inside = 0;
    for (bool b : want) inside += !b;
    EXPECT_GE(inside, 4u);
    EXPECT_LT(inside, nv);
    InsideVertexSet s = mark_inside_vertices(m.v.data(), nv, m.f.data(), nf, sine, 1, silent_reporter());
    ASSERT_NE(s.set, nullptr);
    for (uint32_t v = 0; v < nv; ++v) EXPECT_EQ(bit_test(s.set, v), want[v]) << v;
    EXPECT_EQ(s.count, inside);
    release_block(s.set);
  }
}

TEST(InsideVertexImage, WalkMatchesThePlainWalkAndClearsOnlyWhatItDrew) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> pos(-300.f, 1300.f), small(-40.f, 40.f), depth(0.f, 1000.f);
  std::vector<float> fast(kInsideImageBytes / 4, 0.f), plain(kInsideImageBytes / 4, 0.f);
  TouchedRows rows;
  clear_depth_image(fast.data(), rows, kInsideClearDepth, kInsideImageClearCount);
  for (uint32_t i = 0; i < kInsideImageClearCount; ++i) plain[i] = kInsideClearDepth;
  LaneDepthSpan span{fast.data(), &rows};
  for (int i = 0; i < 3000; ++i) {
    const float cx = pos(rng), cy = pos(rng);
    const float s = i % 3 == 0 ? 10.f : 1.f;  // some faces much larger than the image's cells
    Vec3 p[3];
    for (auto& q : p) q = {cx + s * small(rng), cy + s * small(rng), depth(rng)};
    auto point = [](const Vec3& q) { return ViewPoint{int16_t(round_saturate16(q.x)), int16_t(round_saturate16(q.y)), q.z}; };
    const ViewPoint a = point(p[0]), b = point(p[1]), c = point(p[2]);
    walk_view_face(a, b, c, span);
    reference::walk(plain.data(), {a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z});
  }
  ASSERT_EQ(fast, plain);
  clear_touched(fast.data(), rows, kInsideClearDepth);
  for (uint32_t i = 0; i < kInsideImageClearCount; ++i) ASSERT_EQ(fast[i], kInsideClearDepth) << i;
  EXPECT_EQ(fast[kInsideImageClearCount], 0.f);
}

}  // namespace
}  // namespace tv
