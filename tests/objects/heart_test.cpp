// The built-in objects before their prepare, fit_to_unit_cube and make_series.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "core/fit.h"
#include "objects/heart.h"
#include "objects/object_builder.h"
#include "objects/object_rig.h"

namespace tv {
namespace {

// Checks geometry as the builders leave it: counts, winding and extents of the heart and the
// tetrahedron, then the fitting and the duplication that work on such vertices. An ObjectRig
// supplies the store, option table and view that object_parts hands to the builders. Surface
// checks go through directed_edges, where a closed, evenly wound mesh has every edge once in each
// direction. Results scaled by a reciprocal estimate are compared within multiples of kEstimate,
// about 0.00037, while centring alone is compared exactly.
constexpr float kEstimate = 1.5f / 4096;

// Directed edge -> number of faces using it.
std::map<std::pair<uint32_t, uint32_t>, int> directed_edges(const Face* f, size_t n) {
  // Face (0, 2, 1) adds 0-2, 2-1 and 1-0. A neighbour wound the same way adds the shared edge
  // reversed, so a count of 2 means that two faces disagree in winding.
  std::map<std::pair<uint32_t, uint32_t>, int> e;
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) ++e[{f[i][k], f[i][(k + 1) % 3]}];
  return e;
}

TEST(Heart, CountsAndShapeBeforeThePrepare) {
  test::ObjectRig p;
  ASSERT_TRUE(build_heart(object_parts(p)));
  const MeshStore& s = p.mesh;
  // The tube gives 2,688 rings of 8 vertices, which is 21,504, and 2,687 * 16 = 42,992 faces; the
  // heart-and-cross mesh adds the other 52 vertices and 78 faces.
  EXPECT_EQ(s.vertexCount, 21556u);
  EXPECT_EQ(s.faceCount, 43070u);
  EXPECT_STREQ(validate(s), "");
  std::vector<int> used(s.vertexCount);
  for (uint32_t i = 0; i < s.faceCount; ++i)
    for (int k = 0; k < 3; ++k) ++used[s.faces[i][k]];
  // The tube's last ring (vertices 21,496 .. 21,503) is used by no face; all others are.
  for (uint32_t v = 0; v < s.vertexCount; ++v) EXPECT_EQ(used[v] == 0, v >= 21496 && v < 21504) << v;
  // The heart-and-cross mesh is fitted on its own; the shaped tube fills about 1.43 in x.
  for (uint32_t v = 21504; v < s.vertexCount; ++v) {
    ASSERT_LE(std::fabs(s.vertices[v].x), 1 + 2 * kEstimate);
    ASSERT_LE(std::fabs(s.vertices[v].y), 1 + 2 * kEstimate);
  }
  float maxX = 0;
  for (uint32_t v = 0; v < 21504; ++v) maxX = std::max(maxX, std::fabs(s.vertices[v].x));
  EXPECT_NEAR(maxX, 1.43f, 0.02f);
}

TEST(Heart, MeshIsOpenOnlyAtTheCrossFoot) {
  std::vector<Face> f;
  for (const HeartFace& h : kHeartFaces) f.push_back({h.a, h.b, h.c});
  const auto e = directed_edges(f.data(), f.size());
  int single = 0;
  for (const auto& [edge, n] : e) {
    EXPECT_EQ(n, 1);
    // A border edge has no reverse in the map, so it is counted once; an inner edge is found from
    // both sides and never counted.
    if (!e.count({edge.second, edge.first})) ++single;
  }
  EXPECT_EQ(single, 4);
}

TEST(Heart, SecondBuildMovesTheVerticesButNotTheCounts) {
  test::ObjectRig p;
  ASSERT_TRUE(build_heart(object_parts(p)));
  // A copy is needed because the second build writes to the same store.
  const std::vector<Vec3> first(p.mesh.vertices, p.mesh.vertices + p.mesh.vertexCount);
  ASSERT_TRUE(build_heart(object_parts(p)));
  EXPECT_EQ(p.mesh.vertexCount, first.size());
  int moved = 0;
  for (uint32_t v = 0; v < 21504; ++v) moved += first[v].x != p.mesh.vertices[v].x;
  EXPECT_GT(moved, 10000);
}

TEST(Heart, NoMemoryLeavesAnEmptyStore) {
  test::ObjectRig p;
  RecordingReporter rec;
  p.mesh.reporter = &rec;
  AllocationFailure guard(0);
  EXPECT_FALSE(build_heart(object_parts(p)));
  EXPECT_EQ(p.mesh.vertexCount, 0u);
  EXPECT_EQ(rec.boxes, std::vector<std::string>{"Memory fail."});
}

TEST(Tetrahedron, EveryEdgeOnceEachWayInTheCube) {
  MeshStore s;
  ASSERT_TRUE(build_tetrahedron(s));  // into an empty store: the arrays are allocated
  EXPECT_EQ(s.vertexCount, 4u);
  EXPECT_EQ(s.faceCount, 4u);
  EXPECT_GE(s.vertexCapacity, kMinimumCapacity);
  const auto e = directed_edges(s.faces, 4);
  EXPECT_EQ(e.size(), 12u);
  for (const auto& [edge, n] : e) EXPECT_TRUE(n == 1 && e.count({edge.second, edge.first}));
  const FitResult r = fit_to_unit_cube(s.vertices, 4, FitMode::Scale);
  // The raw corners already span -1 to 1, so the half extent is exact and only the estimated scale
  // moves the vertices.
  EXPECT_NEAR(r.halfExtent, 1.0f, 0);
  EXPECT_NEAR(s.vertices[0].x, -1.0f, kEstimate);
  EXPECT_NEAR(s.vertices[2].y, 1.0f, kEstimate);
}

TEST(Fit, TwoPointsCentreOnlyAndDegenerate) {
  Vec3 two[2] = {{-3, 0, 0}, {1, 2, 0}};
  // x spans 4 and y spans 2, so the larger half, 2, sets one scale for all axes: (-3 + 1) * 0.5 =
  // -1 and (2 - 1) * 0.5 = 0.5.
  FitResult r = fit_to_unit_cube(two, 2, FitMode::Scale);
  EXPECT_EQ(r.centre.x, -1.0f);
  EXPECT_EQ(r.centre.y, 1.0f);
  EXPECT_EQ(r.halfExtent, 2.0f);
  EXPECT_NEAR(r.scale, 0.5f, 0.5f * kEstimate);
  EXPECT_NEAR(two[0].x, -1.0f, kEstimate);
  EXPECT_NEAR(two[1].y, 0.5f, kEstimate);

  Vec3 box[2] = {{10, 20, 30}, {14, 30, 31}};
  r = fit_to_unit_cube(box, 2, FitMode::CentreOnly);
  EXPECT_EQ(r.scale, 1.0f);
  EXPECT_EQ(box[0].x, -2.0f);
  EXPECT_EQ(box[1].y, 5.0f);
  EXPECT_EQ(box[1].z, 0.5f);

  // The half extent is 0 here; a plain reciprocal would be infinite, and 0 times infinity is NaN.
  Vec3 same[3] = {{4, 4, 4}, {4, 4, 4}, {4, 4, 4}};
  fit_to_unit_cube(same, 3, FitMode::Scale);
  EXPECT_EQ(same[2].x, 0.0f);  // centred, and finite
  Vec3 untouched{9, 9, 9};
  fit_to_unit_cube(&untouched, 0, FitMode::Scale);
  EXPECT_EQ(untouched.x, 9.0f);
}

TEST(MakeSeries, ShiftedCopyWithMovedIndices) {
  test::ObjectRig p;
  ASSERT_TRUE(build_tetrahedron(p.mesh));
  p.table[Id::SetApTol].current = 1;
  p.view.zoomScale = 200;
  ASSERT_TRUE(make_series(object_parts(p)));
  const MeshStore& s = p.mesh;
  EXPECT_EQ(s.vertexCount, 8u);
  EXPECT_EQ(s.faceCount, 8u);
  EXPECT_STREQ(validate(s), "");
  EXPECT_NEAR(s.vertices[4].x - s.vertices[0].x, 60.0f, 1e-4);
  EXPECT_EQ(s.vertices[5].y, s.vertices[1].y);
  EXPECT_EQ(s.faces[5].a, s.faces[1].a + 4);

  p.table[Id::SetApTol].current = 0;  // the first option: the copy coincides
  // This doubles the 8 vertices already there, so vertex 8 is the new copy of vertex 0. The
  // reference s stays usable because it names the store, not its arrays.
  ASSERT_TRUE(make_series(object_parts(p)));
  EXPECT_EQ(s.vertices[8].x, s.vertices[0].x);
}

TEST(MakeSeries, NoMemoryKeepsTheObject) {
  for (long fail : {0, 1}) {
    test::ObjectRig p;
    RecordingReporter rec;
    p.mesh.reporter = &rec;
    ASSERT_TRUE(build_tetrahedron(p.mesh));
    const Vec3* before = p.mesh.vertices;
    {
      AllocationFailure guard(fail);
      EXPECT_FALSE(make_series(object_parts(p)));
    }
    // The address is compared as well as the count, so a new block swapped in before the failure
    // would be noticed.
    EXPECT_EQ(p.mesh.vertices, before);
    EXPECT_EQ(p.mesh.vertexCount, 4u);
    EXPECT_EQ(rec.boxes, std::vector<std::string>{"Memory fail."});
  }
}

}  // namespace
}  // namespace tv
