// The check report, hole filling and coherent orientation on small meshes built here, and the
// report beside admesh's on the same STL files where admesh is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "core/math.h"
#include "core/memory.h"
#include "mesh/coherent_orientation.h"
#include "mesh/holes.h"
#include "mesh/mesh_check.h"
#include "mesh/topology.h"
#include "mesh_fixture.h"

namespace tv {
namespace {

struct Mesh {
  std::vector<Vec3> v;
  std::vector<Face> f;
};

// Turns every face of a mesh that is star-shaped about `inside` to face away from it.
void wind_outwards(Mesh& m, Vec3 inside) {
  for (Face& f : m.f) {
    const Vec3 &a = m.v[f.a], &b = m.v[f.b], &c = m.v[f.c];
    const Vec3 shifted[3] = {{a.x - inside.x, a.y - inside.y, a.z - inside.z},
                             {b.x - inside.x, b.y - inside.y, b.z - inside.z},
                             {c.x - inside.x, c.y - inside.y, c.z - inside.z}};
    if (signed_volume6(shifted[0], shifted[1], shifted[2]) < 0) std::swap(f.b, f.c);
  }
}

// An axis-aligned cube of side `side` at `centre`, 12 faces wound outwards.
Mesh cube(float side = 2, Vec3 centre = {0, 0, 0}) {
  Mesh m;
  for (int i = 0; i < 8; ++i)
    m.v.push_back({centre.x + (i & 1 ? 0.5f : -0.5f) * side, centre.y + (i & 2 ? 0.5f : -0.5f) * side,
                   centre.z + (i & 4 ? 0.5f : -0.5f) * side});
  const uint32_t quads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  for (const auto& q : quads) {
    m.f.push_back({q[0], q[1], q[2]});
    m.f.push_back({q[0], q[2], q[3]});
  }
  wind_outwards(m, centre);
  return m;
}

// A latitude-longitude sphere of radius 1: poles plus rings x segments quads, wound outwards.
Mesh sphere(uint32_t rings, uint32_t segments) {
  Mesh m;
  m.v.push_back({0, 0, 1});
  for (uint32_t r = 1; r <= rings; ++r) {
    const float th = 3.14159265f * float(r) / float(rings + 1);
    for (uint32_t s = 0; s < segments; ++s) {
      const float ph = 6.2831853f * float(s) / float(segments);
      m.v.push_back({std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)});
    }
  }
  m.v.push_back({0, 0, -1});
  const uint32_t south = uint32_t(m.v.size()) - 1;
  auto at = [&](uint32_t r, uint32_t s) { return 1 + (r - 1) * segments + s % segments; };
  for (uint32_t s = 0; s < segments; ++s) {
    m.f.push_back({0, at(1, s), at(1, s + 1)});
    m.f.push_back({south, at(rings, s + 1), at(rings, s)});
  }
  for (uint32_t r = 1; r < rings; ++r)
    for (uint32_t s = 0; s < segments; ++s) {
      m.f.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
      m.f.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
    }
  wind_outwards(m, {0, 0, 0});
  return m;
}

MeshReport check(const Mesh& m) { return check_mesh(m.v.data(), uint32_t(m.v.size()), m.f.data(), uint32_t(m.f.size())); }

// Fills the holes of `m` through a store, returning the store's mesh afterwards.
Mesh filled(const Mesh& m, HoleFilling& result, uint32_t limit = kLeastAreaLoopLimit) {
  MeshStore s;
  test::fill_store(s, m.v, m.f);
  result = fill_holes(s, limit);
  EXPECT_VALID(s);
  return {test::vertices_of(s), test::faces_of(s)};
}

TEST(MeshCheck, ClosedCubeHasNoHoleAndItsVolume) {
  const MeshReport r = check(cube(2));
  EXPECT_EQ(r.faces, 12u);
  EXPECT_EQ(r.chunks, 1u);
  EXPECT_EQ(r.closedChunks, 1u);
  EXPECT_EQ(r.boundaryEdges, 0u);
  EXPECT_EQ(r.boundaryLoops, 0u);
  EXPECT_EQ(r.nonManifoldEdges, 0u);
  EXPECT_EQ(r.nonManifoldVertices, 0u);
  EXPECT_EQ(r.windingConflicts, 0u);
  EXPECT_EQ(r.degenerateFaces, 0u);
  EXPECT_NEAR(r.volume, 8.0, 1e-9);
  EXPECT_NEAR(r.area, 24.0, 1e-9);
  EXPECT_NEAR(check_mesh(cube(2).v.data(), 8, cube(2).f.data(), 12, 10.0).volume, 8000.0, 1e-6);
}

TEST(MeshCheck, FiguresOfBrokenMeshes) {
  Mesh open = cube(2);
  open.f.resize(10);  // one side (two triangles) gone: a hole of four edges
  MeshReport r = check(open);
  EXPECT_EQ(r.boundaryEdges, 4u);
  EXPECT_EQ(r.boundaryLoops, 1u);
  EXPECT_EQ(r.closedChunks, 0u);
  EXPECT_EQ(r.volume, 0.0);  // only closed chunks enclose a volume

  Mesh fin = cube(2);  // a third face on an edge of the cube
  fin.v.push_back({0, 0, 5});
  fin.f.push_back({fin.f[0].a, fin.f[0].b, 8});
  r = check(fin);
  EXPECT_EQ(r.nonManifoldEdges, 1u);
  EXPECT_EQ(r.closedChunks, 0u);

  Mesh flipped = cube(2);
  std::swap(flipped.f[3].b, flipped.f[3].c);
  EXPECT_EQ(check(flipped).windingConflicts, 3u);

  Mesh bow;  // two triangles sharing only a vertex: a non-manifold vertex, two open fans
  bow.v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}};
  bow.f = {{0, 1, 2}, {0, 3, 4}};
  r = check(bow);
  EXPECT_EQ(r.nonManifoldVertices, 1u);
  EXPECT_EQ(r.chunks, 1u);
  EXPECT_EQ(r.boundaryLoops, 2u);

  Mesh degenerate = cube(2);
  degenerate.f.push_back({0, 0, 1});
  degenerate.v.push_back({0.5f, -1, -1});  // on the edge 0-1: no area
  degenerate.f.push_back({0, 1, 8});
  EXPECT_EQ(check(degenerate).degenerateFaces, 2u);

  Mesh two = cube(2);
  const Mesh other = cube(1, {5, 0, 0});
  for (const Face& f : other.f) two.f.push_back({f.a + 8, f.b + 8, f.c + 8});
  two.v.insert(two.v.end(), other.v.begin(), other.v.end());
  r = check(two);
  EXPECT_EQ(r.chunks, 2u);
  EXPECT_EQ(r.closedChunks, 2u);
  EXPECT_NEAR(r.volume, 9.0, 1e-9);
}

// The marks of the view: each counted problem where it lies, as many as the figures count.
TEST(MeshCheck, MarksLieWhereTheFiguresCountProblems) {
  auto marks_of = [](const Mesh& m, MeshReport& r) {
    MeshStore s;
    test::fill_store(s, m.v, m.f);
    ReportOverlay::Marks marks;
    r = check_mesh(s, 1.0, &marks);
    EXPECT_EQ(marks.vertexCount, m.v.size());
    EXPECT_EQ(marks.faceCount, m.f.size());
    return marks;
  };
  auto sorted_pairs = [](const std::vector<uint32_t>& v) {
    std::vector<std::pair<uint32_t, uint32_t>> p;
    for (size_t i = 0; i + 1 < v.size(); i += 2) p.push_back(std::minmax(v[i], v[i + 1]));
    std::sort(p.begin(), p.end());
    return p;
  };
  MeshReport r;
  Mesh open = cube(2);
  const Face gone[2] = {open.f[10], open.f[11]};
  open.f.resize(10);
  ReportOverlay::Marks m = marks_of(open, r);
  ASSERT_EQ(m.boundaryEdges.size(), 2 * size_t(r.boundaryEdges));
  for (uint32_t v : m.boundaryEdges)  // every end is a corner of the removed side
    EXPECT_TRUE(v == gone[0].a || v == gone[0].b || v == gone[0].c || v == gone[1].a || v == gone[1].b || v == gone[1].c);
  EXPECT_TRUE(m.nonManifoldEdges.empty() && m.windingConflicts.empty() && m.nonManifoldVertices.empty() &&
              m.degenerateFaces.empty());

  Mesh fin = cube(2);
  fin.v.push_back({0, 0, 5});
  fin.f.push_back({fin.f[0].a, fin.f[0].b, 8});
  m = marks_of(fin, r);
  EXPECT_EQ(sorted_pairs(m.nonManifoldEdges),
            (std::vector<std::pair<uint32_t, uint32_t>>{std::minmax(fin.f[0].a, fin.f[0].b)}));

  Mesh flipped = cube(2);
  std::swap(flipped.f[3].b, flipped.f[3].c);
  m = marks_of(flipped, r);
  const Face& f3 = flipped.f[3];
  EXPECT_EQ(sorted_pairs(m.windingConflicts),
            sorted_pairs({f3.a, f3.b, f3.b, f3.c, f3.c, f3.a}));

  Mesh bow;
  bow.v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}};
  bow.f = {{0, 1, 2}, {0, 3, 4}};
  EXPECT_EQ(marks_of(bow, r).nonManifoldVertices, std::vector<uint32_t>{0});

  Mesh degenerate = cube(2);
  degenerate.f.push_back({0, 0, 1});
  degenerate.v.push_back({0.5f, -1, -1});
  degenerate.f.push_back({0, 1, 8});
  EXPECT_EQ(marks_of(degenerate, r).degenerateFaces, (std::vector<uint32_t>{12, 13}));
}

TEST(MeshCheck, ReportLinesNameEveryFigure) {
  Mesh open = cube(2);
  open.f.resize(10);
  const std::vector<std::string> lines = report_lines(check(open));
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("Faces: 10"));
  EXPECT_TRUE(has("Holes: 1"));
  EXPECT_TRUE(has("Open chunks: 1 (chunk 1)"));
  EXPECT_TRUE(has("Verdict: open, consistently wound, manifold"));
}

// The open chunks are counted, so that closed and open add up to the chunks, and named by
// their numbers after the count.
TEST(MeshCheck, ChunkFiguresAddUp) {
  const auto lines_of = [](uint32_t chunks, std::vector<uint32_t> open) {
    MeshReport r;
    r.chunks = chunks;
    r.chunkClosed.assign(chunks, true);
    for (uint32_t c : open) r.chunkClosed[c - 1] = false;
    r.closedChunks = chunks - uint32_t(open.size());
    return report_lines(r);
  };
  const auto line = [](const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& l : lines)
      if (l.rfind(name + ": ", 0) == 0) return l;
    return std::string("(no " + name + " line)");
  };
  struct Case {
    uint32_t chunks;
    std::vector<uint32_t> open;
    const char* line;
  } cases[] = {{2, {2}, "Open chunks: 1 (chunk 2)"},
               {4, {1, 2, 3, 4}, "Open chunks: 4 (chunks 1, 2, 3, 4)"},
               {3, {}, "(no Open chunks line)"}};
  for (const Case& c : cases) EXPECT_EQ(line(lines_of(c.chunks, c.open), "Open chunks"), c.line);
  std::vector<uint32_t> many;
  for (uint32_t c = 1; c <= 30; ++c) many.push_back(c);
  const std::string longList = line(lines_of(30, many), "Open chunks");
  EXPECT_EQ(longList.rfind("Open chunks: 30 (chunks 1, 2, ", 0), 0u) << longList;
  EXPECT_NE(longList.find(", 20, ...)"), std::string::npos) << longList;

  // Two boxes, the second one open: as the check sees them after a tessellation left cracks.
  Mesh two = cube(2);
  const Mesh other = cube(1, {5, 0, 0});
  for (size_t i = 0; i + 1 < other.f.size(); ++i) two.f.push_back({other.f[i].a + 8, other.f[i].b + 8, other.f[i].c + 8});
  two.v.insert(two.v.end(), other.v.begin(), other.v.end());
  const std::vector<std::string> lines = report_lines(check(two));
  EXPECT_EQ(line(lines, "Chunks"), "Chunks: 2");
  EXPECT_EQ(line(lines, "Closed chunks"), "Closed chunks: 1");
  EXPECT_EQ(line(lines, "Open chunks"), "Open chunks: 1 (chunk 2)");
}

TEST(BoundaryLoops, TwoHolesTouchingAtAVertexAreTwoSimpleLoops) {
  Mesh m = sphere(6, 8);
  // Two quads of neighbouring rings and segments share exactly one vertex.
  const size_t q1 = 2 * 8 + 2 * (1 * 8 + 2), q2 = 2 * 8 + 2 * (2 * 8 + 3);
  m.f.erase(m.f.begin() + long(q2), m.f.begin() + long(q2) + 2);
  m.f.erase(m.f.begin() + long(q1), m.f.begin() + long(q1) + 2);
  const EdgeTopology t = build_edge_topology(m.f.data(), uint32_t(m.f.size()), uint32_t(m.v.size()));
  const auto loops = boundary_loops(t, m.f.data(), uint32_t(m.v.size()));
  ASSERT_EQ(loops.size(), 2u);
  for (const auto& l : loops) EXPECT_EQ(l.size(), 4u);

  HoleFilling r;
  const Mesh out = filled(m, r);
  EXPECT_EQ(r.holes, 2u);
  EXPECT_EQ(r.facesAdded, 4u);
  const MeshReport after = check(out);
  EXPECT_EQ(after.nonManifoldEdges, 0u);
  EXPECT_EQ(after.boundaryEdges, 0u);
  EXPECT_EQ(after.windingConflicts, 0u);
}

TEST(FillHoles, CubeSideClosedByTwoFacesWithTheNeighboursWinding) {
  Mesh open = cube(2);
  open.f.resize(10);
  HoleFilling r;
  const Mesh out = filled(open, r);
  EXPECT_EQ(r.holes, 1u);
  EXPECT_EQ(r.facesAdded, 2u);
  EXPECT_EQ(r.verticesAdded, 0u);
  const MeshReport after = check(out);
  EXPECT_EQ(after.closedChunks, 1u);
  EXPECT_EQ(after.windingConflicts, 0u);
  EXPECT_NEAR(after.volume, 8.0, 1e-9);  // positive: the new faces face outwards too

  HoleFilling again;
  filled(out, again);
  EXPECT_EQ(again.holes, 0u);
  EXPECT_EQ(again.facesAdded, 0u);
}

// A cube without its z = +1 side (faces 10 and 11), and two of the faces along the gap turned
// round: along the hole's border the faces walk two edges one way and two the other.
Mesh cube_with_flipped_border(std::initializer_list<size_t> flip) {
  Mesh m = cube(2);
  m.f.resize(10);
  for (size_t i : flip) std::swap(m.f[i].b, m.f[i].c);
  return m;
}

TEST(FillHoles, ABorderWoundBothWaysIsOneHoleWhateverTheCommandOrder) {
  // Faces 1, 3, 5 and 7 each have one side on the gap: opposite and neighbouring sides.
  for (const std::initializer_list<size_t> flip : {std::initializer_list<size_t>{1, 5}, {1, 3}, {3}}) {
    const Mesh m = cube_with_flipped_border(flip);
    SCOPED_TRACE(testing::Message() << "first flipped face " << *flip.begin() << ", " << flip.size() << " flipped");
    const MeshReport before = check(m);
    EXPECT_EQ(before.boundaryEdges, 4u);
    EXPECT_EQ(before.boundaryLoops, 1u);
    const EdgeTopology t = build_edge_topology(m.f.data(), uint32_t(m.f.size()), uint32_t(m.v.size()));
    const auto loops = boundary_loops(t, m.f.data(), uint32_t(m.v.size()));
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].size(), 4u);

    // Fill, then orient.
    HoleFilling r;
    Mesh a = filled(m, r);
    EXPECT_EQ(r.holes, 1u);
    EXPECT_EQ(r.facesAdded, 2u);
    orient_coherently(a.f.data(), uint32_t(a.f.size()), a.v.data(), uint32_t(a.v.size()));
    // Orient, then fill.
    Mesh b = m;
    orient_coherently(b.f.data(), uint32_t(b.f.size()), b.v.data(), uint32_t(b.v.size()));
    b = filled(b, r);
    EXPECT_EQ(r.holes, 1u);
    for (const Mesh* out : {&a, &b}) {
      const MeshReport after = check(*out);
      EXPECT_EQ(after.boundaryEdges, 0u);
      EXPECT_EQ(after.boundaryLoops, 0u);
      EXPECT_EQ(after.closedChunks, 1u);
      EXPECT_EQ(after.windingConflicts, 0u);
      EXPECT_NEAR(after.volume, 8.0, 1e-9);
    }
  }
}

// The faces a hole gets are wound like most of the faces along its border.
TEST(FillHoles, NewFacesFollowMostOfTheBorder) {
  HoleFilling r;
  const Mesh out = filled(cube_with_flipped_border({3}), r);
  ASSERT_EQ(r.facesAdded, 2u);
  // One conflict on the flipped face's gap side, the other two of its sides against the cube.
  EXPECT_EQ(check(out).windingConflicts, 3u);
  for (size_t i = 10; i < 12; ++i) {
    const Face& f = out.f[i];
    const Vec3 n = vec3_cross(vec3_sub(out.v[f.b], out.v[f.a]), vec3_sub(out.v[f.c], out.v[f.a]));
    EXPECT_GT(n.z, 0) << "face " << i << " of the z = +1 side faces outwards";
  }
}

TEST(FillHoles, SphereWithHolesOfSeveralSizesEndsClosed) {
  Mesh m = sphere(12, 16);
  std::mt19937 rng(7);
  // Holes of one, two and many faces, and the whole cap round a pole (a 16-edge loop).
  std::vector<uint8_t> drop(m.f.size(), 0);
  for (uint32_t s = 0; s < 16; ++s) drop[2 * s] = 1;  // north cap
  drop[40] = 1;
  drop[90] = drop[91] = 1;
  for (size_t k = 200; k < 212; ++k) drop[k] = 1;
  Mesh holed{m.v, {}};
  for (size_t i = 0; i < m.f.size(); ++i)
    if (!drop[i]) holed.f.push_back(m.f[i]);
  ASSERT_GE(check(holed).boundaryLoops, 4u);
  for (uint32_t limit : {kLeastAreaLoopLimit, 3u}) {  // least area, and the centre fans
    HoleFilling r;
    const Mesh out = filled(holed, r, limit);
    const MeshReport after = check(out);
    EXPECT_EQ(after.boundaryEdges, 0u) << limit;
    EXPECT_EQ(after.closedChunks, 1u) << limit;
    EXPECT_EQ(after.nonManifoldEdges, 0u) << limit;
    EXPECT_EQ(after.windingConflicts, 0u) << limit;
    EXPECT_GT(after.volume, 0.0) << limit;
    if (limit == 3) {
      EXPECT_EQ(r.verticesAdded, r.holes - 1) << "every loop but the one-face hole gets a centre";
    }
  }
}

TEST(FillHoles, LeastAreaPicksTheShortDiagonal) {
  // A flat quad hole: the triangulation along the short diagonal has the smaller area only
  // when the quad is not planar, so lift one corner.
  const std::vector<Vec3> v = {{0, 0, 0}, {4, 0, 0}, {4, 1, 1}, {0, 1, 0}};
  const std::vector<Face> out = close_loop({0, 1, 2, 3}, v.data(), 99, kLeastAreaLoopLimit, {});
  ASSERT_EQ(out.size(), 2u);
  double area = 0;
  for (const Face& f : out) area += doubled_area(v[f.a], v[f.b], v[f.c]);
  const double other = doubled_area(v[0], v[1], v[2]) + doubled_area(v[0], v[2], v[3]);
  const double one = doubled_area(v[1], v[2], v[3]) + doubled_area(v[1], v[3], v[0]);
  EXPECT_NEAR(area, std::min(one, other), 1e-9);
}

TEST(FillHoles, FailedAllocationChangesNothing) {
  Mesh open = cube(2);
  open.f.resize(10);
  MeshStore s;
  test::fill_store(s, open.v, open.f);
  RecordingReporter rep;
  s.reporter = &rep;
  AllocationFailure fail(0);
  const HoleFilling r = fill_holes(s);
  EXPECT_TRUE(r.memoryFailed);
  EXPECT_EQ(s.faceCount, 10u);
  EXPECT_EQ(rep.boxes, std::vector<std::string>{"Memory fail."});
  EXPECT_EQ(test::faces_of(s), open.f);
}

TEST(Orient, TurnsFlippedFacesBackAndAnInsideOutCubeWhole) {
  const Mesh good = cube(2);
  Mesh two = good;
  std::swap(two.f[1].b, two.f[1].c);
  std::swap(two.f[7].b, two.f[7].c);
  Orienting r = orient_coherently(two.f.data(), 12, two.v.data(), 8);
  EXPECT_EQ(r.facesTurned, 2u);
  EXPECT_EQ(r.piecesTurned, 0u);
  EXPECT_EQ(two.f, good.f);

  Mesh inverted = good;
  for (Face& f : inverted.f) std::swap(f.b, f.c);
  r = orient_coherently(inverted.f.data(), 12, inverted.v.data(), 8);
  EXPECT_EQ(r.facesTurned, 12u);
  EXPECT_EQ(r.piecesTurned, 1u);
  EXPECT_EQ(inverted.f, good.f);

  Mesh same = good;
  r = orient_coherently(same.f.data(), 12, same.v.data(), 8);
  EXPECT_EQ(r.facesTurned, 0u);
  EXPECT_EQ(same.f, good.f);
}

TEST(Orient, RandomTurnsOnASphereAreAllUndone) {
  const Mesh good = sphere(10, 14);
  Mesh m = good;
  std::mt19937 rng(3);
  for (Face& f : m.f)
    if (rng() & 1) std::swap(f.b, f.c);
  const Orienting r = orient_coherently(m.f.data(), uint32_t(m.f.size()), m.v.data(), uint32_t(m.v.size()));
  EXPECT_EQ(r.conflictsLeft, 0u);
  EXPECT_EQ(m.f, good.f);
  EXPECT_EQ(check(m).windingConflicts, 0u);
}

TEST(Orient, OneSidedStripKeepsOneConflictAndNoCrash) {
  // A Moebius strip of 12 quads: the last quad joins the first with top and bottom swapped.
  Mesh m;
  const uint32_t n = 12;
  for (uint32_t i = 0; i < n; ++i) {
    const float a = 6.2831853f * float(i) / float(n);
    m.v.push_back({std::cos(a) * 2, std::sin(a) * 2, 0.5f});
    m.v.push_back({std::cos(a) * 2, std::sin(a) * 2, -0.5f});
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t t0 = 2 * i, b0 = 2 * i + 1;
    const bool last = i == n - 1;
    const uint32_t t1 = last ? 1 : 2 * i + 2, b1 = last ? 0 : 2 * i + 3;
    m.f.push_back({t0, b0, b1});
    m.f.push_back({t0, b1, t1});
  }
  const Orienting r = orient_coherently(m.f.data(), uint32_t(m.f.size()), m.v.data(), uint32_t(m.v.size()));
  EXPECT_EQ(r.conflictsLeft, 1u);
  EXPECT_EQ(r.piecesTurned, 0u);  // it has a boundary
  EXPECT_EQ(check(m).windingConflicts, 1u);
}

// --- the topology the store shares ----------------------------------------------------

bool same_topology(const EdgeTopology& a, const EdgeTopology& b) {
  if (a.halfCount != b.halfCount || a.edgeCount != b.edgeCount) return false;
  for (uint32_t i = 0; i < a.halfCount; ++i)
    if (a.half[i].corner != b.half[i].corner) return false;
  return std::equal(a.first.get(), a.first.get() + a.edgeCount + 1, b.first.get());
}

EdgeTopology fresh_topology(const MeshStore& s) { return build_edge_topology(s.faces, s.faceCount, s.vertexCount); }

TEST(SharedTopology, KeptWhileTheFacesStayAndBuiltAgainAfterEveryChange) {
  const Mesh open = cube_with_flipped_border({1});
  {
    MeshStore s;
    test::fill_store(s, open.v, open.f);
    const auto first = shared_edge_topology(s);
    EXPECT_EQ(shared_edge_topology(s), first) << "nothing changed: the same topology";
    s.vertices[0].x += 1;  // positions are not part of it
    EXPECT_EQ(shared_edge_topology(s), first);
  }
  // Changes in place that no refresh followed: a face turned, two faces swapped, a corner
  // moved to another vertex, one face fewer, one vertex fewer.
  const std::function<void(MeshStore&)> changes[] = {
      [](MeshStore& m) { std::swap(m.faces[4].b, m.faces[4].c); },
      [](MeshStore& m) { std::swap(m.faces[2], m.faces[6]); },
      [](MeshStore& m) { m.faces[9].a = m.faces[9].a == 7 ? 6 : 7; },
      [](MeshStore& m) { --m.faceCount; },
      [](MeshStore& m) { m.faces[9] = {0, 1, 2}, --m.vertexCount; },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    MeshStore m;
    test::fill_store(m, open.v, open.f);
    const auto before = shared_edge_topology(m);
    const EdgeTopology old = fresh_topology(m);
    changes[i](m);
    const auto after = shared_edge_topology(m);
    EXPECT_NE(after, before);
    EXPECT_TRUE(same_topology(*after, fresh_topology(m)));
    EXPECT_FALSE(same_topology(*after, old));
    EXPECT_TRUE(same_topology(*before, old)) << "a holder keeps the topology it was given";
    EXPECT_EQ(shared_edge_topology(m), after);
  }
  // New base arrays, or a release, drop the kept topology at once.
  MeshStore m;
  test::fill_store(m, open.v, open.f);
  shared_edge_topology(m);
  ASSERT_NE(m.topologyCache, nullptr);
  Face* faces = alloc_array<Face>(capacity_for(m.faceCount));
  std::copy_n(m.faces, m.faceCount, faces);
  install_base_arrays(m, m.vertices, m.vertexCapacity, m.vertexCount, faces, capacity_for(m.faceCount), m.faceCount);
  EXPECT_EQ(m.topologyCache, nullptr);
  shared_edge_topology(m);
  mesh_release(m, ReleaseMode::All);
  EXPECT_EQ(m.topologyCache, nullptr);
}

// Check, fill holes and orient on one store, each after the other changed the faces: every
// figure is that of the faces as they stand.
TEST(SharedTopology, CommandsInTurnSeeEachOthersChanges) {
  const Mesh open = cube_with_flipped_border({1, 5});
  MeshStore s;
  test::fill_store(s, open.v, open.f);
  auto agrees = [&] {
    const MeshReport a = check_mesh(s), b = check_mesh(s.vertices, s.vertexCount, s.faces, s.faceCount);
    EXPECT_EQ(report_lines(a), report_lines(b));
    return a;
  };
  EXPECT_EQ(agrees().boundaryLoops, 1u);
  EXPECT_EQ(fill_holes(s).holes, 1u);
  MeshReport r = agrees();
  EXPECT_EQ(r.boundaryEdges, 0u);
  EXPECT_GT(r.windingConflicts, 0u);
  EXPECT_GT(orient_coherently(s).facesTurned, 0u);  // turned in place, no new arrays
  r = agrees();
  EXPECT_EQ(r.windingConflicts, 0u);
  EXPECT_EQ(orient_coherently(s).facesTurned, 0u);
  EXPECT_EQ(fill_holes(s).holes, 0u);
}

// --- beside admesh -----------------------------------------------------------------------

std::string write_stl(const Mesh& m, const std::string& name) {
  const std::string path = testing::TempDir() + "check_" + std::to_string(getpid()) + "_" + name + ".stl";
  std::ofstream out(path);
  out << "solid " << name << "\n";
  char buf[256];
  for (const Face& f : m.f) {
    out << " facet normal 0 0 0\n  outer loop\n";
    for (uint32_t k : {f.a, f.b, f.c}) {
      std::snprintf(buf, sizeof buf, "   vertex %.9g %.9g %.9g\n", m.v[k].x, m.v[k].y, m.v[k].z);
      out << buf;
    }
    out << "  endloop\n endfacet\n";
  }
  out << "endsolid " << name << "\n";
  return path;
}

// admesh's figure after "label" in its report, or NaN when the line is missing.
double admesh_figure(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  if (at == std::string::npos) return std::nan("");
  return std::atof(report.c_str() + report.find(':', at) + 1);
}

TEST(MeshCheck, AgreesWithAdmeshOnTheSameFiles) {
  if (std::system("command -v admesh >/dev/null 2>&1") != 0) GTEST_SKIP() << "admesh is not installed";
  Mesh flipped = sphere(8, 12);
  for (size_t i = 0; i < flipped.f.size(); i += 7) std::swap(flipped.f[i].b, flipped.f[i].c);
  Mesh two = cube(2);
  const Mesh other = cube(1, {5, 0, 0});
  for (const Face& f : other.f) two.f.push_back({f.a + 8, f.b + 8, f.c + 8});
  two.v.insert(two.v.end(), other.v.begin(), other.v.end());
  const std::pair<const char*, Mesh> cases[] = {{"sphere", sphere(8, 12)}, {"flipped", flipped}, {"two", two}};
  for (const auto& [name, mesh] : cases) {
    const std::string stl = write_stl(mesh, name), txt = stl + ".txt";
    // admesh's default run checks, fixes the winding, computes the volume and reports.
    ASSERT_EQ(std::system(("admesh " + stl + " >" + txt + " 2>&1").c_str()), 0);
    std::ifstream in(txt);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string rep = ss.str();
    Mesh m = mesh;
    const MeshReport ours = check(m);
    const Orienting turned = orient_coherently(m.f.data(), uint32_t(m.f.size()), m.v.data(), uint32_t(m.v.size()));
    const double volume = check(m).volume;
    EXPECT_EQ(double(ours.faces), admesh_figure(rep, "Number of facets")) << name;
    EXPECT_EQ(double(ours.chunks), admesh_figure(rep, "Number of parts")) << name;
    EXPECT_NEAR(volume, admesh_figure(rep, "Volume"), 1e-3 * std::abs(volume)) << name;
    // admesh counts reversals as it makes them: turning a whole part inside out after its walk
    // adds every facet again. Our figure is the net change per face.
    double reversed = admesh_figure(rep, "Facets reversed");
    if (rep.find("Reversing all facets") != std::string::npos) reversed = 2.0 * double(ours.faces) - reversed;
    EXPECT_EQ(double(turned.facesTurned), reversed) << name;
  }
}

}  // namespace
}  // namespace tv
