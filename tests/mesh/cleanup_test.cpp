// Dead faces, unused vertices and welding, with straightforward reference versions of the
// unused vertex removal and welding steps to compare against on random meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/parallel.h"
#include "mesh/dead_faces.h"
#include "mesh/unused_vertices.h"
#include "mesh/weld.h"
#include "mesh_fixture.h"

namespace tv {
namespace {

using test::fill_store;

TEST(RemoveDeadFaces, KeepsTheOthersInOrder) {
  MeshStore s;
  fill_store(s, test::distinct_points(5), {{0, 1, 2}, {3, 3, 4}, {2, 1, 0}, {4, 0, 4}, {1, 2, 2}, {1, 2, 3}});
  remove_dead_faces(s);
  EXPECT_EQ(test::faces_of(s), (std::vector<Face>{{0, 1, 2}, {2, 1, 0}, {1, 2, 3}}));
}

// The removal as two passes: mark each dead face with the all-ones index, then keep the faces
// whose first index is not all ones. The whole array, places beyond the count included, must
// come out the same.
TEST(RemoveDeadFaces, LeavesTheArrayOfMarkingThenCompacting) {
  constexpr uint32_t kMark = 0xFFFFFFFFu;
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    std::vector<Face> faces(200);
    for (Face& f : faces) {
      const uint32_t pick[4] = {uint32_t(rng() % 6), uint32_t(rng() % 6), uint32_t(rng() % 6), kMark};
      f = {pick[rng() % 4], pick[rng() % 3], pick[rng() % 3]};
    }
    std::vector<Face> want = faces;
    for (Face& f : want)
      if (f.a == f.b || f.a == f.c || f.b == f.c) f = {kMark, kMark, kMark};
    uint32_t kept = 0;
    for (uint32_t i = 0; i < want.size(); ++i)
      if (want[i].a != kMark) want[kept++] = want[i];
    MeshStore s;
    fill_store(s, test::distinct_points(6), faces);
    remove_dead_faces(s);
    ASSERT_EQ(s.faceCount, kept);
    for (uint32_t i = 0; i < want.size(); ++i) ASSERT_EQ(s.faces[i], want[i]) << round << " " << i;
  }
}

// Large meshes look for a face to remove in parts first: one anywhere must still be found.
TEST(RemoveDeadFaces, LargeMeshFindsTheOneDeadFaceWhereverItIs) {
  const uint32_t n = kParallelMeshFaces + 7;
  for (uint32_t at : {0u, n / 2 + 1, n - 1, UINT32_MAX}) {
    SCOPED_TRACE(at);
    std::vector<Face> faces(n, Face{0, 1, 2});
    if (at != UINT32_MAX) faces[at] = {1, 1, 2};
    MeshStore s;
    fill_store(s, test::distinct_points(3), faces);
    remove_dead_faces(s);
    EXPECT_EQ(s.faceCount, at == UINT32_MAX ? n : n - 1);
    EXPECT_EQ(s.faces[s.faceCount - 1], (Face{0, 1, 2}));
  }
}

// The removal written out plainly: sort the used indices, then close every gap in
// ascending order by renumbering the faces and moving the vertex tail down.
uint32_t reference_unused(std::vector<Face>& F, std::vector<Vec3>& V) {
  if (F.empty()) return 0;
  std::vector<uint32_t> idx;
  for (const Face& f : F)
    for (int k = 0; k < 3; ++k) idx.push_back(f[k]);
  std::sort(idx.begin(), idx.end());
  struct Gap {
    uint32_t start, g;
  };
  std::vector<Gap> gaps;
  uint32_t removed = 0;
  if (idx[0] > 0) {
    gaps.push_back({0, idx[0]});
    removed += idx[0];
  }
  for (size_t i = 1; i < idx.size(); ++i)
    if (idx[i] - idx[i - 1] > 1) {
      const uint32_t g = idx[i] - idx[i - 1] - 1;
      gaps.push_back({idx[i - 1] + 1 - removed, g});
      removed += g;
    }
  for (const Gap& gap : gaps) {
    for (Face& f : F)
      for (int k = 0; k < 3; ++k)
        if (f[k] >= gap.start) f[k] -= gap.g;
    for (size_t v = gap.start + gap.g; v < V.size(); ++v) V[v - gap.g] = V[v];
  }
  return idx.back() + 1 - removed;
}

struct UnusedCase {
  const char* name;
  uint32_t vertices;
  std::vector<Face> faces, expected;
  std::vector<uint32_t> keptOld;  // old numbers of the surviving vertices, in order
};

TEST(RemoveUnusedVertices, GapCases) {
  const std::vector<UnusedCase> cases = {
      {"gap at the start", 4, {{1, 2, 3}}, {{0, 1, 2}}, {1, 2, 3}},
      {"inner and tail gaps", 6, {{0, 2, 3}, {2, 3, 0}}, {{0, 1, 2}, {1, 2, 0}}, {0, 2, 3}},
      {"no gap", 3, {{2, 0, 1}}, {{2, 0, 1}}, {0, 1, 2}},
      {"several gaps", 10, {{9, 4, 1}, {4, 6, 9}}, {{3, 1, 0}, {1, 2, 3}}, {1, 4, 6, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeshStore s;
    const auto points = test::distinct_points(c.vertices);
    fill_store(s, points, c.faces);
    EXPECT_EQ(remove_unused_vertices(s), c.keptOld.size());
    EXPECT_EQ(s.vertexCount, c.keptOld.size());
    EXPECT_EQ(test::faces_of(s), c.expected);
    for (size_t i = 0; i < c.keptOld.size(); ++i) EXPECT_TRUE(test::same_point(s.vertices[i], points[c.keptOld[i]]));
    EXPECT_VALID(s);
  }
}

TEST(RemoveUnusedVertices, EmptyFaceListLeavesNoVertex) {
  MeshStore s;
  fill_store(s, test::distinct_points(5), {});
  EXPECT_EQ(remove_unused_vertices(s), 0u);
  EXPECT_EQ(s.vertexCount, 0u);
}

TEST(RemoveUnusedVertices, MatchesTheGapStepsOnRandomArrays) {
  std::mt19937 rng(21);
  for (int round = 0; round < 30; ++round) {
    const uint32_t nv = 1 + rng() % 400, nf = rng() % 120;
    std::vector<Face> F = test::random_faces(rng, nv, nf), G = F;
    std::vector<Vec3> V = test::distinct_points(nv), W = V;
    const uint32_t expected = reference_unused(F, V);
    const uint32_t got = remove_unused_vertices(G.data(), W.data(), nf, nv, silent_reporter());
    ASSERT_EQ(got, expected);
    ASSERT_EQ(G, F);
    for (uint32_t i = 0; i < got; ++i) ASSERT_TRUE(test::same_point(W[i], V[i]));
  }
}

TEST(RemoveUnusedVertices, RefusesIndicesBeyondTheVertices) {
  std::vector<Face> F = {{0, 1, 7}};
  std::vector<Vec3> V = test::distinct_points(3);
  EXPECT_EQ(remove_unused_vertices(F.data(), V.data(), 1, 3, silent_reporter()), 3u);
  EXPECT_EQ(F[0].c, 7u);
}

TEST(RemoveUnusedVertices, MemoryFailChangesNothing) {
  RecordingReporter rep;
  MeshStore s;
  s.reporter = &rep;
  fill_store(s, test::distinct_points(4), {{1, 2, 3}});
  AllocationFailure guard(0);
  EXPECT_EQ(remove_unused_vertices(s), 4u);
  EXPECT_EQ(test::faces_of(s), (std::vector<Face>{{1, 2, 3}}));
  EXPECT_EQ(rep.boxes, std::vector<std::string>{"Memory fail."});
}

// ---- welding -------------------------------------------------------------------------

struct WeldInput {
  std::vector<Vec3> screen;  // also the object positions: welding only reads the screen ones
  std::vector<Face> faces;
};

void fill_weld(MeshStore& s, const WeldInput& in) {
  fill_store(s, in.screen, in.faces);
  for (size_t i = 0; i < in.screen.size(); ++i) s.screenVertices[i] = in.screen[i];
}

const float kWide[2] = {-1e6f, -1e6f}, kWideMax[2] = {1e6f, 1e6f};

// The weld written out plainly: the target-area filter, then every eligible j against every other
// eligible i, redirecting the faces of i's original list.
void reference_weld(WeldInput& m, float tol, uint32_t mask, const float (&tmin)[2], const float (&tmax)[2],
                    std::vector<Vec3>& positionsOut) {
  const uint32_t nv = uint32_t(m.screen.size());
  std::vector<std::vector<uint32_t>> list(nv);
  for (uint32_t f = 0; f < m.faces.size(); ++f)
    for (int k = 0; k < 3; ++k) list[m.faces[f][k]].push_back(f);
  std::vector<bool> done(nv);
  const auto& S = m.screen;
  for (uint32_t i = 0; i < nv; ++i)
    if (!(tmin[0] <= S[i].x && S[i].x < tmax[0] && tmin[1] <= S[i].y && S[i].y < tmax[1])) done[i] = true;
  auto within = [&](float j, float i) { return j - tol <= i && i < j + tol; };
  for (uint32_t j = 0; j < nv; ++j) {
    if (done[j]) continue;
    for (uint32_t i = 0; i < nv; ++i) {
      if (i == j || done[i]) continue;
      if ((mask & 1) && !within(S[j].x, S[i].x)) continue;
      if ((mask & 2) && !within(S[j].y, S[i].y)) continue;
      if ((mask & 4) && !within(S[j].z, S[i].z)) continue;
      for (uint32_t f : list[i])
        for (int k = 0; k < 3; ++k)
          if (m.faces[f][k] == i) m.faces[f][k] = j;
      done[i] = true;
    }
  }
  positionsOut = m.screen;
  positionsOut.resize(reference_unused(m.faces, positionsOut));
}

struct WeldCase {
  const char* name;
  std::vector<Vec3> screen;
  float tol;
  uint32_t mask;
  float tmin[2], tmax[2];
  uint32_t keptVertex;  // the old number of the vertex both corners end on
  bool welded;
};

// Two vertices 0 and 1 in the faces (0, 2, 3) and (1, 4, 5); the far vertices 2..5 never
// weld. The case says whether 0 and 1 merge and which old vertex survives.
TEST(WeldVertices, PairCases) {
  const Vec3 far[4] = {{500, 10, 0}, {10, 500, 0}, {500, 500, 0}, {900, 900, 0}};
  const std::vector<WeldCase> cases = {
      {"close: the higher number goes", {{10, 10, 0}, {11, 11, 1}}, 4, 7, {0, 0}, {1000, 1000}, 0, true},
      {"exactly tol apart on x: the larger x stays", {{14, 10, 0}, {10, 10, 0}}, 4, 7, {0, 0}, {1000, 1000}, 0, true},
      {"exactly tol apart, larger x numbered higher", {{10, 10, 0}, {14, 10, 0}}, 4, 7, {0, 0}, {1000, 1000}, 1, true},
      {"depth 2 tol apart, mask 3", {{10, 10, 0}, {10, 10, 8}}, 4, 3, {0, 0}, {1000, 1000}, 0, true},
      {"depth 2 tol apart, mask 7", {{10, 10, 0}, {10, 10, 8}}, 4, 7, {0, 0}, {1000, 1000}, 0, false},
      {"kept vertex outside the target area", {{10, 10, 0}, {12, 10, 0}}, 4, 7, {11, 0}, {1000, 1000}, 0, false},
      {"welded vertex outside the target area", {{12, 10, 0}, {10, 10, 0}}, 4, 7, {11, 0}, {1000, 1000}, 0, false},
      {"target area max is exclusive", {{10, 10, 0}, {12, 10, 0}}, 4, 7, {0, 0}, {12, 1000}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeshStore s;
    WeldInput in{{c.screen[0], c.screen[1], far[0], far[1], far[2], far[3]}, {{0, 2, 3}, {1, 4, 5}}};
    fill_weld(s, in);
    weld_vertices(s, c.tol, c.mask, c.tmin, c.tmax);
    EXPECT_VALID(s);
    if (!c.welded) {
      EXPECT_EQ(s.vertexCount, 6u);
      EXPECT_EQ(test::faces_of(s), in.faces);
      continue;
    }
    ASSERT_EQ(s.vertexCount, 5u);
    EXPECT_EQ(s.faces[0].a, s.faces[1].a);
    EXPECT_TRUE(test::same_point(s.vertices[s.faces[0].a], c.screen[c.keptVertex]));
  }
}

// A kept vertex can itself be absorbed later, and the faces redirected to it keep it.
// With tol 4 on x: j = 0 takes vertex 2 (x -3), but not vertex 1 (x 4 is not below 0 + 4);
// j = 1 then takes vertex 0 (0 >= 4 - 4), moving only the face that listed 0 itself.
TEST(WeldVertices, AbsorbedKeptVertexKeepsRedirectedFaces) {
  WeldInput in{{{0, 0, 0}, {4, 0, 0}, {-3, 0, 0}, {100, 50, 0}, {50, 100, 0}, {100, 100, 0}},
               {{0, 3, 4}, {1, 3, 5}, {2, 4, 5}}};
  MeshStore s;
  fill_weld(s, in);
  weld_vertices(s, 4, 3, kWide, kWideMax);
  EXPECT_EQ(s.vertexCount, 5u);
  EXPECT_EQ(test::faces_of(s), (std::vector<Face>{{1, 2, 3}, {1, 2, 4}, {0, 3, 4}}));
  EXPECT_VALID(s);
}

WeldInput random_weld_input(std::mt19937& rng, uint32_t nv) {
  WeldInput in;
  std::uniform_int_distribution<int> coord(0, 59), depth(0, 15);
  for (uint32_t i = 0; i < nv; ++i)
    in.screen.push_back({float(coord(rng)) * 0.5f, float(coord(rng)) * 0.5f, float(depth(rng))});
  // A few positions that never pass the test.
  in.screen[nv / 3].x = std::numeric_limits<float>::quiet_NaN();
  in.screen[nv / 2].z = std::numeric_limits<float>::infinity();
  // Every vertex used, no dead face.
  for (uint32_t i = 0; i + 2 < nv; i += 3) in.faces.push_back({i, i + 1, i + 2});
  for (uint32_t i = nv - nv % 3; i < nv; ++i) in.faces.push_back({i, (i + 1) % nv, (i + 2) % nv});
  std::uniform_int_distribution<uint32_t> pick(0, nv - 1);
  for (uint32_t k = 0; k < nv; ++k) {
    uint32_t a = pick(rng), b = pick(rng), c = pick(rng);
    if (a != b && b != c && a != c) in.faces.push_back({a, b, c});
  }
  return in;
}

TEST(WeldVertices, MatchesTheDoubleLoopOnRandomMeshes) {
  std::mt19937 rng(33);
  struct Setting {
    float tol;
    uint32_t mask;
    float tmin[2], tmax[2];
  };
  const Setting settings[] = {
      {2, 7, {0, 0}, {30, 30}}, {2, 3, {0, 0}, {30, 30}}, {1.5f, 7, {5, 3}, {25, 28.5f}},
      {4, 3, {-100, -100}, {100, 100}}, {0.25f, 7, {0, 0}, {30, 30}}, {0.001f, 3, {0, 0}, {1e7f, 1e7f}},
  };
  for (const Setting& st : settings)
    for (uint32_t nv : {30u, 400u, 1500u}) {
      SCOPED_TRACE(testing::Message() << "tol " << st.tol << " mask " << st.mask << " nv " << nv);
      WeldInput in = random_weld_input(rng, nv);
      MeshStore s;
      fill_weld(s, in);
      std::vector<Vec3> expectedPositions;
      reference_weld(in, st.tol, st.mask, st.tmin, st.tmax, expectedPositions);
      weld_vertices(s, st.tol, st.mask, st.tmin, st.tmax);
      ASSERT_EQ(s.vertexCount, expectedPositions.size());
      ASSERT_EQ(test::faces_of(s), in.faces);
      for (uint32_t i = 0; i < s.vertexCount; ++i) {
        const Vec3 a = s.vertices[i], b = expectedPositions[i];
        ASSERT_TRUE(std::memcmp(&a, &b, 12) == 0) << i;
      }
      EXPECT_VALID(s);
    }
}

// Whichever allocation fails, the store stays consistent and the weld happens whole or
// not at all (a failure in the clean-up before it only skips that clean-up).
TEST(WeldVertices, MemoryFailWeldsWholeOrNothing) {
  for (long n = 0; n < 10; ++n) {
    SCOPED_TRACE(n);
    RecordingReporter rep;
    MeshStore s;
    s.reporter = &rep;
    fill_weld(s, {{{10, 10, 0}, {11, 10, 0}, {500, 10, 0}, {10, 500, 0}}, {{0, 2, 3}, {1, 2, 3}}});
    {
      AllocationFailure guard(n);
      weld_vertices(s, 4, 7, kWide, kWideMax);
    }
    EXPECT_VALID(s);
    EXPECT_LE(rep.boxes.size(), 1u);
    if (s.vertexCount == 4) {
      EXPECT_FALSE(rep.boxes.empty());
      EXPECT_EQ(test::faces_of(s), (std::vector<Face>{{0, 2, 3}, {1, 2, 3}}));
    } else {
      EXPECT_EQ(test::faces_of(s), (std::vector<Face>{{0, 1, 2}, {0, 1, 2}}));
    }
    if (rep.boxes.empty()) break;
  }
}

}  // namespace
}  // namespace tv
