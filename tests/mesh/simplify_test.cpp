// Simplification: a closed, manifold surface stays closed and manifold and near the input,
// borders and defects stay as they are, the error bound holds, the result is the same every
// run, and the store form installs its result (or nothing after a memory failure).
#include "mesh/simplify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "core/memory.h"
#include "core/parallel.h"
#include "core/worker_pool.h"
#include "objects/object_rig.h"
#include "mesh/mesh_check.h"
#include "mesh/refresh.h"
#include "mesh_fixture.h"
#include "objects/heart.h"

namespace tv {
namespace {

struct Lists {
  std::vector<Vec3> v;
  std::vector<Face> f;
};

// A torus of rings x sides quads round the z axis (radii 1 and `small`), wound outwards.
Lists torus(uint32_t rings, uint32_t sides, float small = 0.3f) {
  Lists m;
  for (uint32_t i = 0; i < rings; ++i)
    for (uint32_t j = 0; j < sides; ++j) {
      const double u = 2 * M_PI * i / rings, w = 2 * M_PI * j / sides;
      m.v.push_back({float((1 + small * std::cos(w)) * std::cos(u)), float((1 + small * std::cos(w)) * std::sin(u)),
                     float(small * std::sin(w))});
    }
  for (uint32_t i = 0; i < rings; ++i)
    for (uint32_t j = 0; j < sides; ++j) {
      const uint32_t a = i * sides + j, b = (i + 1) % rings * sides + j, c = (i + 1) % rings * sides + (j + 1) % sides,
                     d = i * sides + (j + 1) % sides;
      m.f.push_back({a, b, c});
      m.f.push_back({a, c, d});
    }
  return m;
}

// An n x n grid over the unit square, bent by `bend` (0: flat), open on its four sides.
Lists sheet(uint32_t n, float bend) {
  Lists m;
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j) {
      const float x = float(i) / float(n - 1), y = float(j) / float(n - 1);
      m.v.push_back({x, y, bend * std::sin(3 * x) * std::cos(2 * y)});
    }
  for (uint32_t i = 0; i + 1 < n; ++i)
    for (uint32_t j = 0; j + 1 < n; ++j) {
      const uint32_t k = i * n + j;
      m.f.push_back({k, k + n, k + n + 1});
      m.f.push_back({k, k + n + 1, k + 1});
    }
  return m;
}

MeshReport check(const SimplifiedMesh& r) {
  return check_mesh(r.vertices.data(), uint32_t(r.vertices.size()), r.faces.data(), uint32_t(r.faces.size()));
}

SimplifiedMesh run(const Lists& m, SimplifyOptions o) {
  return simplify(m.v.data(), uint32_t(m.v.size()), m.f.data(), uint32_t(m.f.size()), o);
}

void expect_closed_manifold(const MeshReport& r) {
  EXPECT_EQ(r.boundaryEdges, 0u);
  EXPECT_EQ(r.nonManifoldEdges, 0u);
  EXPECT_EQ(r.nonManifoldVertices, 0u);
  EXPECT_EQ(r.windingConflicts, 0u);
  EXPECT_EQ(r.degenerateFaces, 0u);
}

// Rings x sides below and above the size where the mesh is cut into parts, each collapser.
TEST(Simplify, TorusStaysClosedManifoldAndNear) {
  for (auto [rings, sides] : {std::pair{64u, 32u}, std::pair{256u, 48u}})
    for (double ratio : {0.5, 0.1, 0.05})
      for (bool keep : {false, true}) {
        SCOPED_TRACE(testing::Message() << rings << "x" << sides << " ratio " << ratio << " keep " << keep);
        const Lists m = torus(rings, sides);
        const SimplifiedMesh r = run(m, {ratio, -1, keep});
        const MeshReport c = check(r);
        expect_closed_manifold(c);
        EXPECT_EQ(c.chunks, 1u);
        // A torus keeps V - E + F = 0: with every edge on two faces, V = F / 2.
        EXPECT_EQ(2 * r.vertices.size(), r.faces.size());
        EXPECT_TRUE(r.changed);
        EXPECT_LE(r.faces.size(), size_t(std::floor(ratio * double(m.f.size()))) + 2);
        EXPECT_GE(r.faces.size(), size_t(ratio * double(m.f.size()) * 0.9));
        // Every vertex near the surface and the volume near the torus's: a 200-face torus of
        // chords between kept vertices encloses 11 % less.
        double worst = 0;
        for (const Vec3& p : r.vertices)
          worst = std::max(worst, std::fabs(std::hypot(std::hypot(p.x, p.y) - 1.0, double(p.z)) - 0.3));
        EXPECT_LT(worst, 0.03);
        EXPECT_NEAR(c.volume, 2 * M_PI * M_PI * 0.09, 0.15 * 2 * M_PI * M_PI * 0.09);
        EXPECT_GT(r.error, 0);
        EXPECT_LT(r.error, 0.03);
        ASSERT_EQ(r.source.size(), r.vertices.size());
        for (size_t i = 0; i < r.source.size(); ++i) {
          ASSERT_LT(r.source[i], m.v.size());
          if (keep) {
            EXPECT_TRUE(test::same_point(r.vertices[i], m.v[r.source[i]]));
          }
        }
      }
}

// The placed vertices lie where the faces they stand for are: on a flat sheet every collapse
// has no error, so a flat sheet simplifies to its border with nothing off the plane.
TEST(Simplify, FlatSheetKeepsItsBorderAndPlane) {
  for (float bend : {0.0f, 0.1f}) {
    SCOPED_TRACE(bend);
    const Lists m = sheet(40, bend);
    const MeshReport before = check_mesh(m.v.data(), uint32_t(m.v.size()), m.f.data(), uint32_t(m.f.size()));
    const SimplifiedMesh r = run(m, {0.2, -1, false});
    const MeshReport after = check(r);
    EXPECT_LE(r.faces.size(), m.f.size() / 5);
    EXPECT_EQ(after.boundaryEdges, before.boundaryEdges);
    EXPECT_EQ(after.boundaryLoops, 1u);
    EXPECT_EQ(after.nonManifoldEdges + after.nonManifoldVertices + after.windingConflicts, 0u);
    // Every border vertex is there, bit for bit.
    std::set<std::tuple<float, float, float>> kept;
    for (const Vec3& p : r.vertices) kept.insert({p.x, p.y, p.z});
    for (const Vec3& p : m.v)
      if (p.x == 0 || p.x == 1 || p.y == 0 || p.y == 1) {
        EXPECT_TRUE(kept.count({p.x, p.y, p.z}));
      }
    if (bend == 0) {
      EXPECT_EQ(r.error, 0);
      for (const Vec3& p : r.vertices) EXPECT_NEAR(p.z, 0, 1e-6);
    }
  }
}

TEST(Simplify, ErrorBoundStopsTheCollapses) {
  const Lists m = torus(96, 32);
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    const SimplifiedMesh free = run(m, {0.05, -1, keep});
    const double bound = free.error / 4;
    const SimplifiedMesh bounded = run(m, {0.05, bound, keep});
    EXPECT_LE(bounded.error, bound * (1 + 1e-6));
    EXPECT_GT(bounded.faces.size(), free.faces.size());
    expect_closed_manifold(check(bounded));
    const SimplifiedMesh none = run(m, {0.05, 0, keep});
    EXPECT_EQ(none.error, 0);
  }
}

// Defects of the input stay where they are and no new one comes: non-manifold edges (fins on a
// torus's seam), a vertex where two pieces touch, a border. Below and above the size where the
// mesh is cut into parts, so that defects lie inside parts and on their seams; there the
// input's defects are counted as the parts prepare their vertices, and a count short of the
// truth would send a sound result to the vertex-keeping collapser.
TEST(Simplify, DefectsAreNotMadeWorse) {
  for (auto [rings, sides] : {std::pair{64u, 24u}, std::pair{256u, 72u}}) {
    Lists m = torus(rings, sides);
    for (uint32_t ring = 0; ring < rings; ring += rings / 8) {
      const uint32_t a = ring * sides, b = a + sides;  // an edge of the torus (next ring, same side)
      const Vec3 p = m.v[a];
      m.v.push_back({p.x * 0.8f, p.y * 0.8f, 1.0f});
      m.f.push_back({a, b, uint32_t(m.v.size() - 1)});  // a third face on edge a-b
    }
    // A hole: two faces of the outer equator gone.
    const size_t hole = size_t(rings / 3) * sides * 2;
    m.f.erase(m.f.begin() + ptrdiff_t(hole), m.f.begin() + ptrdiff_t(hole) + 2);
    // A second torus touching the first at vertex 12 (its inner equator point), sharing it.
    const Lists t = torus(32, 12);
    const uint32_t base = uint32_t(m.v.size());
    for (const Vec3& p : t.v) m.v.push_back({p.x - 2.6f, p.y, p.z});
    for (Face f : t.f) {
      for (int k = 0; k < 3; ++k) f[k] = f[k] == 0 ? sides / 2 : f[k] + base;
      m.f.push_back(f);
    }
    const MeshReport before = check_mesh(m.v.data(), uint32_t(m.v.size()), m.f.data(), uint32_t(m.f.size()));
    ASSERT_EQ(before.nonManifoldEdges, 8u);
    ASSERT_GE(before.nonManifoldVertices, 1u);
    ASSERT_EQ(before.boundaryEdges, 8u * 2 + 4);  // two at each fin, four round the hole
    for (bool keep : {false, true}) {
      SCOPED_TRACE(testing::Message() << rings << "x" << sides << " keep " << keep);
      const SimplifiedMesh r = run(m, {0.1, -1, keep});
      const MeshReport after = check(r);
      EXPECT_LT(r.faces.size(), m.f.size() / 2);
      EXPECT_LE(after.boundaryEdges, before.boundaryEdges);
      EXPECT_LE(after.nonManifoldEdges, before.nonManifoldEdges);
      EXPECT_LE(after.nonManifoldVertices, before.nonManifoldVertices);
      EXPECT_EQ(after.chunks, 1u);
      if (!keep) {
        EXPECT_EQ(r.retries, 0u);  // the quadric collapser's own result
      }
    }
  }
}

TEST(Simplify, EdgeCases) {
  const Lists tet{test::tetra_vertices(), test::tetra_faces()};
  // Nothing left to take from a tetrahedron.
  SimplifiedMesh r = run(tet, {0.1, -1, false});
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.faces.size(), 4u);
  // Ratio 1 and an empty list change nothing; dead and out-of-range faces are left out.
  const Lists m = torus(24, 12);
  r = run(m, {1.0, -1, false});
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.faces.size(), m.f.size());
  r = simplify(nullptr, 0, nullptr, 0, {0.5, -1, false});
  EXPECT_TRUE(r.faces.empty() && r.vertices.empty() && !r.changed);
  Lists junk = m;
  junk.f.push_back({0, 0, 1});
  junk.f.push_back({0, 1, 100000});
  r = run(junk, {0.5, -1, false});
  EXPECT_LE(r.faces.size(), m.f.size() / 2);
  expect_closed_manifold(check(r));
  // A vertex that is not a number stays, with its six faces, and the rest simplifies round it.
  Lists bad = m;
  bad.v[5] = {NAN, NAN, NAN};
  r = run(bad, {0.2, -1, false});
  const MeshReport c = check(r);
  EXPECT_EQ(c.boundaryEdges + c.nonManifoldEdges + c.nonManifoldVertices, 0u);
  EXPECT_EQ(c.degenerateFaces, 6u);
  EXPECT_LT(r.faces.size(), m.f.size() / 2);
  // Ratio 0 goes as far as the surface allows and stays a closed torus.
  r = run(m, {0.0, -1, false});
  expect_closed_manifold(check(r));
  EXPECT_EQ(2 * r.vertices.size(), r.faces.size());
  EXPECT_LT(r.faces.size(), 60u);
}

// Large enough to be cut into parts on their own threads: the same result every run, on
// threads started for the call or on pools of two and of many threads.
TEST(Simplify, PartsGiveTheSameResultEveryRun) {
  const Lists m = torus(400, 40);
  const SimplifiedMesh first = run(m, {0.1, -1, false});
  expect_closed_manifold(check(first));
  for (uint32_t threads : {2u, kPoolThreads}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    UseWorkerPool use(pool);
    const SimplifiedMesh again = run(m, {0.1, -1, false});
    ASSERT_EQ(again.faces.size(), first.faces.size());
    for (size_t k = 0; k < first.faces.size(); ++k) ASSERT_TRUE(again.faces[k] == first.faces[k]);
    for (size_t k = 0; k < first.vertices.size(); ++k)
      ASSERT_TRUE(test::same_point(again.vertices[k], first.vertices[k]));
  }
}

// The heart (open, three chunks, self-intersecting) through the store form, both collapsers.
TEST(Simplify, HeartThroughTheStore) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    test::ObjectRig p;
    ASSERT_TRUE(build_heart(object_parts(p)));
    full_refresh(p.mesh, TextureMapping{});
    MeshStore& s = p.mesh;
    const MeshReport before = check_mesh(s.vertices, s.vertexCount, s.faces, s.faceCount);
    const Simplifying r = simplify_mesh(s, {0.1, -1, keep});
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.facesBefore, 43070u);
    EXPECT_EQ(r.facesAfter, s.faceCount);
    EXPECT_EQ(r.verticesAfter, s.vertexCount);
    EXPECT_LE(s.faceCount, keep ? 43070u / 5 : 4307u);
    EXPECT_GT(r.error, 0);
    full_refresh(s, TextureMapping{});
    EXPECT_VALID(s);
    const MeshReport after = check_mesh(s.vertices, s.vertexCount, s.faces, s.faceCount);
    EXPECT_EQ(after.boundaryEdges, before.boundaryEdges);
    EXPECT_EQ(after.boundaryLoops, before.boundaryLoops);
    EXPECT_EQ(after.nonManifoldEdges + after.nonManifoldVertices, 0u);
    EXPECT_EQ(after.chunks, before.chunks);
  }
}

TEST(Simplify, MemoryFailureChangesNothing) {
  MeshStore s;
  RecordingReporter rep;
  s.reporter = &rep;
  const Lists m = torus(48, 24);
  test::fill_store(s, m.v, m.f);
  const std::vector<Face> faces = test::faces_of(s);
  Simplifying r;
  {
    AllocationFailure fail(0);
    r = simplify_mesh(s, {0.2, -1, false});
  }
  EXPECT_TRUE(r.memoryFailed);
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(test::faces_of(s), faces);
  ASSERT_EQ(rep.boxes.size(), 1u);
  EXPECT_EQ(rep.boxes[0], "Memory fail.");
  EXPECT_EQ(rep.messages.front(), "Simplify ..");
  EXPECT_EQ(rep.messages.back(), "");
}

}  // namespace
}  // namespace tv
