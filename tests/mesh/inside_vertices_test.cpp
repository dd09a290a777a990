// Inside-vertex marking on worker threads: the floating triangle in a box, the same set for
// any number of workers, and the memory paths.
#include "mesh/inside_vertices.h"

#include <gtest/gtest.h>

#include "core/memory.h"
#include "repair_fixture.h"
#include "support/sine_table.h"

namespace tv {
namespace {

using test::Mesh;

using support::sine_table;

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

TEST(InsideVertices, SameSetForAnyWorkerCount) {
  const Mesh m = box_scene();
  const uint32_t nv = uint32_t(m.v.size()), nf = uint32_t(m.f.size());
  const SineTable sine = sine_table();
  InsideVertexSet one = mark_inside_vertices(m.v.data(), nv, m.f.data(), nf, sine, 1, silent_reporter());
  ASSERT_NE(one.set, nullptr);
  EXPECT_GE(one.count, 4u);  // the triangle and the buried corners of the second box
  for (uint32_t workers : {2u, 4u, 15u}) {
    InsideVertexSet s = mark_inside_vertices(m.v.data(), nv, m.f.data(), nf, sine, workers, silent_reporter());
    ASSERT_NE(s.set, nullptr);
    EXPECT_EQ(seen_of(s, nv), seen_of(one, nv)) << workers;
    EXPECT_EQ(s.count, one.count) << workers;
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

}  // namespace
}  // namespace tv
