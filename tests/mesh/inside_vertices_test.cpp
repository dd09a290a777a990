// Inside-vertex marking: the floating triangle in a box, the fast pass against the plain one
// (every view into a freshly cleared image, a scalar walk), the same set for any number of
// workers, and its memory paths. Also the depth image's walk against the plain walk.
#include "mesh/inside_vertices.h"

#include <gtest/gtest.h>

#include <random>

#include "core/memory.h"
#include "mesh/depth_image.h"
#include "repair_fixture.h"
#include "repair_reference.h"

namespace tv {
namespace {

using test::Mesh;

SineTable sine_table() {
  SineTable t;
  build_sine_table(t);
  return t;
}

std::vector<bool> seen_of(const InsideVertexSet& s, uint32_t n) {
  std::vector<bool> out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = bit_test(s.set, i);
  return out;
}

// A box with a small triangle at its centre, and a second box half outside the first, whose
// inner corners are buried in it; small on the image, so the plain pass stays quick.
Mesh box_scene() {
  Mesh m;
  test::add_box(m, {0, 0, 0}, {0.2f, 0.175f, 0.225f}, test::identity());
  const uint32_t b = uint32_t(m.v.size());
  m.v.push_back({-0.025f, -0.025f, 0.005f});
  m.v.push_back({0.03f, -0.0125f, -0.0075f});
  m.v.push_back({0.0f, 0.0275f, 0.0125f});
  m.f.push_back({b, b + 1, b + 2});
  test::add_box(m, {0.2f, 0.125f, 0.05f}, {0.075f, 0.0625f, 0.05f}, test::tilt());
  for (Vec3& v : m.v) v = {v.x * 0.5f, v.y * 0.5f, v.z * 0.5f};
  return m;
}

TEST(InsideVertices, FloatingTriangleInABoxIsInside) {
  Mesh m;
  test::add_box(m, {0, 0, 0}, {0.12f, 0.12f, 0.12f}, test::tilt());
  m.v.push_back({-0.012f, -0.012f, 0.0f});
  m.v.push_back({0.012f, -0.012f, 0.0f});
  m.v.push_back({0.0f, 0.012f, 0.006f});
  m.f.push_back({8, 9, 10});
  const SineTable sine = sine_table();
  RecordingReporter r;
  InsideVertexSet s = mark_inside_vertices(m.v.data(), 11, m.f.data(), uint32_t(m.f.size()), sine, 4, r);
  ASSERT_NE(s.set, nullptr);
  EXPECT_EQ(s.count, 3u);
  for (uint32_t v = 0; v < 11; ++v) EXPECT_EQ(bit_test(s.set, v), v < 8) << v;
  EXPECT_EQ(r.messages, (std::vector<std::string>{"Mark inside vertices ..", ""}));
  release_block(s.set);
}

TEST(InsideVertices, MatchesThePlainPassAndIsTheSameForAnyWorkerCount) {
  const Mesh m = box_scene();
  const uint32_t nv = uint32_t(m.v.size()), nf = uint32_t(m.f.size());
  const SineTable sine = sine_table();
  const std::vector<bool> want = reference::seen_vertices(m.v.data(), nv, m.f.data(), nf, sine);
  uint32_t inside = 0;
  for (bool b : want) inside += !b;
  EXPECT_GE(inside, 4u);  // the triangle and the buried corners of the second box
  for (uint32_t workers : {1u, 2u, 4u, 15u}) {
    InsideVertexSet s = mark_inside_vertices(m.v.data(), nv, m.f.data(), nf, sine, workers, silent_reporter());
    ASSERT_NE(s.set, nullptr);
    EXPECT_EQ(seen_of(s, nv), want) << workers;
    EXPECT_EQ(s.count, inside) << workers;
    release_block(s.set);
  }
}

TEST(InsideVertices, SameSetForAnyWorkerCountOnARandomMesh) {
  std::mt19937 rng(21);
  // Small triangles in a small part of the image, those near the centre shut in by a box.
  Mesh m = test::random_soup(rng, 400, 0.05f, false);
  for (Vec3& v : m.v) v = {v.x * 0.25f, v.y * 0.25f, v.z * 0.25f};
  test::add_box(m, {0, 0, 0}, {0.08f, 0.08f, 0.08f}, test::tilt());
  const uint32_t nv = uint32_t(m.v.size()), nf = uint32_t(m.f.size());
  const SineTable sine = sine_table();
  InsideVertexSet one = mark_inside_vertices(m.v.data(), nv, m.f.data(), nf, sine, 1, silent_reporter());
  ASSERT_NE(one.set, nullptr);
  EXPECT_GT(one.count, 0u);
  EXPECT_LT(one.count, nv);
  for (uint32_t workers : {3u, 15u, 40u}) {
    InsideVertexSet s = mark_inside_vertices(m.v.data(), nv, m.f.data(), nf, sine, workers, silent_reporter());
    EXPECT_EQ(seen_of(s, nv), seen_of(one, nv)) << workers;
    release_block(s.set);
  }
  release_block(one.set);
}

TEST(InsideVertices, ViewSetIsThatOfFourWorkers) {
  EXPECT_EQ(inside_view(0).a0, 0);
  EXPECT_EQ(inside_view(120).a1, 240);
  EXPECT_EQ(inside_view(120).a2, 240);
  EXPECT_EQ(inside_view(3 * 121).a0, 64);
  EXPECT_EQ(inside_view(kInsideViewCount - 1).a0, 240);
  EXPECT_EQ(inside_worker_count(0), 1u);
  EXPECT_EQ(inside_worker_count(8), 8u);
  EXPECT_EQ(inside_worker_count(64), 15u);
}

TEST(InsideVertices, MemoryPaths) {
  const Mesh m = box_scene();
  const uint32_t nv = uint32_t(m.v.size()), nf = uint32_t(m.f.size());
  const SineTable sine = sine_table();
  {
    // The depth image of the first worker: the process would end.
    RecordingReporter r;
    AllocationFailure fail(0);
    EXPECT_THROW(mark_inside_vertices(m.v.data(), nv, m.f.data(), nf, sine, 2, r), FatalMemoryStop);
  }
  // The bit set and the view points of the first worker.
  for (long n : {1L, 2L}) {
    RecordingReporter r;
    AllocationFailure fail(n);
    const InsideVertexSet s = mark_inside_vertices(m.v.data(), nv, m.f.data(), nf, sine, 2, r);
    EXPECT_EQ(s.set, nullptr) << n;
    EXPECT_EQ(r.boxes, std::vector<std::string>{"Memory fail."}) << n;
    EXPECT_EQ(r.messages.back(), "");
  }
  {
    // The second worker's depth image.
    RecordingReporter r;
    AllocationFailure fail(3);
    EXPECT_THROW(mark_inside_vertices(m.v.data(), nv, m.f.data(), nf, sine, 2, r), FatalMemoryStop);
  }
}

TEST(DepthImage, WalkMatchesThePlainWalkAndClearsOnlyWhatItDrew) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> pos(-300.f, 1300.f), small(-40.f, 40.f), depth(0.f, 1000.f);
  std::vector<float> fast(kDepthImageBytes / 4, 0.f), plain(kDepthImageBytes / 4, 0.f);
  clear_depth_image(fast.data());
  for (uint32_t i = 0; i < kDepthImageClearCount; ++i) plain[i] = kDepthImageClear;
  DirtyRows dirty;
  for (int i = 0; i < 3000; ++i) {
    const float cx = pos(rng), cy = pos(rng);
    const float s = i % 3 == 0 ? 10.f : 1.f;  // some faces much larger than the image's cells
    Vec3 p[3];
    for (auto& q : p) q = {cx + s * small(rng), cy + s * small(rng), depth(rng)};
    const DepthPoint a = depth_point(p[0]), b = depth_point(p[1]), c = depth_point(p[2]);
    draw_depth_face(fast.data(), a, b, c, dirty);
    reference::walk(plain.data(), {a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z});
  }
  ASSERT_EQ(fast, plain);
  clear_depth_rows(fast.data(), dirty);
  for (uint32_t i = 0; i < kDepthImageClearCount; ++i) ASSERT_EQ(fast[i], kDepthImageClear) << i;
  EXPECT_EQ(fast[kDepthImageClearCount], 0.f);
}

}  // namespace
}  // namespace tv
