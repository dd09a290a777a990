// Crack removal and face clipping: the split square, the box around the midpoint, the
// winding of the new faces, growing the output, the memory paths, and a straightforward
// version of the pass (linear face search) compared on random meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/math.h"
#include "core/memory.h"
#include "mesh/cracks.h"
#include "mesh/dead_faces.h"
#include "mesh/edges.h"
#include "mesh/record_sort.h"
#include "mesh_fixture.h"

namespace tv {
namespace {

using test::fill_store;

Vec3 normal(const std::vector<Vec3>& v, const Face& f) {
  return vec3_cross(vec3_sub(v[f.b], v[f.a]), vec3_sub(v[f.c], v[f.a]));
}

// The pass as described, on lists: records sorted by the record sort, and for each qualifying
// vertex a search of the faces present before the pass, in order.
std::vector<Face> reference_cracks(const std::vector<Vec3>& v, const std::vector<Face>& faces,
                                   const std::vector<Edge>& edges) {
  const uint32_t ne = uint32_t(edges.size()), nf = uint32_t(faces.size());
  std::vector<KeyedRecord> rec(2 * ne), scratch(2 * ne);
  for (uint32_t e = 0; e < ne; ++e) rec[2 * e] = {edges[e].lo, e}, rec[2 * e + 1] = {edges[e].hi, e};
  record_sort(rec.data(), scratch.data(), 2 * ne);
  std::vector<Face> out = faces;
  auto scale = [](Vec3 a, float k) { return Vec3{a.x * k, a.y * k, a.z * k}; };
  auto near = [](Vec3 u, Vec3 u2) {
    const float t = 0.0002f;
    return u2.x - t < u.x && u.x <= u2.x + t && u2.y - t < u.y && u.y <= u2.y + t && u2.z - t < u.z && u.z <= u2.z + t;
  };
  for (uint32_t e = 0; e < ne; ++e) {
    const uint32_t lo = edges[e].lo, hi = edges[e].hi;
    const Vec3 d = vec3_sub(v[lo], v[hi]);
    const float L = std::sqrt(vec3_dot(d, d));
    const Vec3 u = scale(d, 1.0f / L);
    const Vec3 m = {(v[lo].x + v[hi].x) * 0.5f, (v[lo].y + v[hi].y) * 0.5f, (v[lo].z + v[hi].z) * 0.5f};
    const float r = 0.13f * L;
    bool split = false;
    for (uint32_t c : {lo, hi}) {
      if (split) break;
      for (const KeyedRecord& x : rec) {
        if (x.key != c || x.value == e) continue;
        const uint32_t w = edges[x.value].lo == c ? edges[x.value].hi : edges[x.value].lo;
        const Vec3 q = vec3_sub(v[w], v[c]);
        const Vec3 u2 = scale(q, 1.0f / std::sqrt(vec3_dot(q, q)));
        if (!near(u, u2) && !near(u, scale(u2, -1))) continue;
        const Vec3 p = v[w];
        if (!(m.x - r <= p.x && p.x < m.x + r && m.y - r <= p.y && p.y < m.y + r && m.z - r <= p.z && p.z < m.z + r))
          continue;
        uint32_t found = nf;
        for (uint32_t k = 0; k < nf && found == nf; ++k) {
          const Face& g = out[k];
          const bool hasLo = g.a == lo || g.b == lo || g.c == lo, hasHi = g.a == hi || g.b == hi || g.c == hi;
          if (hasLo && hasHi) found = k;
        }
        if (found == nf) continue;
        Face& g = out[found];
        const uint32_t t = (g.a != lo && g.a != hi) ? g.a : (g.b != lo && g.b != hi) ? g.b : g.c;
        const Vec3 n = normal(v, g);
        g = {~0u, ~0u, ~0u};
        for (Face h : {Face{t, lo, w}, Face{t, w, hi}}) {
          const Vec3 k = normal(v, h);
          if (double(k.x) * n.x + double(k.y) * n.y + double(k.z) * n.z < 0) std::swap(h.b, h.c);
          out.push_back(h);
        }
        split = true;
        break;
      }
    }
  }
  std::vector<Face> kept;
  for (const Face& g : out)
    if (g.a != g.b && g.a != g.c && g.b != g.c) kept.push_back(g);
  return kept;
}

// Two unit squares side by side: the left one in two faces, the right one in three around
// vertex 6 on the shared side, at height `at` (0.5: the midpoint). `flip` winds face 0 the
// other way round.
void split_square(MeshStore& s, float at, bool flip) {
  std::vector<Face> f = {{0, 1, 2}, {0, 2, 3}, {1, 4, 6}, {6, 4, 5}, {6, 5, 2}};
  if (flip) f[0] = {0, 2, 1};
  fill_store(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {1, at, 0}}, f);
  extract_edges(s);
}

TEST(RemoveCracks, SplitSquareIsClosedByTwoFacesOnce) {
  for (bool flip : {false, true}) {
    SCOPED_TRACE(flip);
    MeshStore s;
    split_square(s, 0.5f, flip);
    const std::vector<Vec3> v = test::vertices_of(s);
    const float sign = flip ? -1.f : 1.f;
    RecordingReporter rep;
    s.reporter = &rep;
    EXPECT_EQ(remove_cracks(s), 2u);
    EXPECT_VALID(s);
    // Face 0 is gone; its halves meet at vertex 6 and keep its winding.
    const std::vector<Face> after = test::faces_of(s);
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(std::vector<Face>(after.begin(), after.begin() + 4),
              (std::vector<Face>{{0, 2, 3}, {1, 4, 6}, {6, 4, 5}, {6, 5, 2}}));
    for (size_t k = 4; k < 6; ++k) {
      EXPECT_GT(normal(v, after[k]).z * sign, 0) << k;
      EXPECT_TRUE(after[k].a == 6 || after[k].b == 6 || after[k].c == 6);
      EXPECT_TRUE(after[k].a == 0 || after[k].b == 0 || after[k].c == 0);
    }
    EXPECT_EQ(rep.messages.front(), "Remove cracks ..");
    EXPECT_EQ(rep.messages.back(), "");
    extract_edges(s);
    EXPECT_EQ(remove_cracks(s), 0u);
    EXPECT_EQ(test::faces_of(s), after);
  }
}

// A triangulation made in a turned view leaves a few 1e-9 of noise off the plane: the normals'
// x and y are then noise of either sign, and only z tells which way a face is wound.
TEST(RemoveCracks, NoiseOffThePlaneDoesNotTurnTheNewFacesBackwards) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-3e-9f, 3e-9f);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const bool flip = round % 2;
    MeshStore s;
    split_square(s, 0.5f, flip);
    for (uint32_t i = 0; i < s.vertexCount; ++i) s.vertices[i].z = noise(rng);
    extract_edges(s);
    const std::vector<Vec3> v = test::vertices_of(s);
    ASSERT_EQ(remove_cracks(s), 2u);
    const std::vector<Face> after = test::faces_of(s);
    for (size_t k = 4; k < 6; ++k) EXPECT_GT(normal(v, after[k]).z * (flip ? -1.f : 1.f), 0) << k;
  }
}

TEST(RemoveCracks, OnlyAVertexInsideTheMidpointBoxSplits) {
  // The shared side has length 1: the box reaches 0.13 either side of 0.5.
  struct Case {
    float at;
    uint32_t added;
  } cases[] = {{0.5f, 2}, {0.62f, 2}, {0.38f, 2}, {0.7f, 0}, {0.3f, 0}, {0.64f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    MeshStore s;
    split_square(s, c.at, false);
    const std::vector<Face> before = test::faces_of(s);
    EXPECT_EQ(remove_cracks(s), c.added);
    if (c.added == 0) {
      EXPECT_EQ(test::faces_of(s), before);
    }
  }
}

TEST(RemoveCracks, OffTheLineIsNoCrack) {
  MeshStore s;
  std::vector<Face> f = {{0, 1, 2}, {0, 2, 3}, {1, 4, 6}, {6, 4, 5}, {6, 5, 2}};
  fill_store(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {1.01f, 0.5f, 0}}, f);
  extract_edges(s);
  EXPECT_EQ(remove_cracks(s), 0u);
}

TEST(RemoveCracks, SeveralVerticesOnTheEdgeTakeTheFirstInRecordOrder) {
  // Vertices 6 and 7 lie on the shared side 1-2 near its middle, each joined to vertex 1 (the
  // sliver 1, 6, 7 gives the edge 1-7), so both qualify for it.
  MeshStore s;
  const std::vector<Vec3> v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0},    {0, 1, 0},
                               {2, 0, 0}, {2, 1, 0}, {1, 0.5f, 0}, {1, 0.55f, 0}};
  const std::vector<Face> f = {{0, 1, 2}, {0, 2, 3}, {1, 4, 6}, {1, 6, 7}, {6, 4, 7}, {7, 4, 5}, {7, 5, 2}};
  fill_store(s, v, f);
  extract_edges(s);
  const std::vector<Face> ref = reference_cracks(v, f, {s.edges, s.edges + s.edgeCount});
  EXPECT_GE(remove_cracks(s), 2u);
  EXPECT_EQ(test::faces_of(s), ref);
}

// Pairs far apart: a face (lo, hi, t) and a face (lo, w, s) with w on the middle of lo-hi and
// no shared edge, so every pair splits once while the first estimate of the room holds only
// ten splits.
void separate_cracks(std::vector<Vec3>& v, std::vector<Face>& f, uint32_t pairs) {
  for (uint32_t i = 0; i < pairs; ++i) {
    const float x = float(i) * 3;
    const uint32_t b = uint32_t(v.size());
    v.insert(v.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x + 0.5f, 1, 0}, {x + 0.5f, 0, 0}, {x + 0.5f, -1, 0.5f}});
    f.push_back({b, b + 1, b + 2});
    f.push_back({b, b + 3, b + 4});
  }
}

TEST(RemoveCracks, GrowsItsOutputPastTheFirstEstimate) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  separate_cracks(v, f, 40);
  MeshStore s;
  fill_store(s, v, f);
  extract_edges(s);
  ASSERT_LT(int64_t(s.edgeSurplus) - int64_t(s.edgeCount), 80);
  const std::vector<Face> ref = reference_cracks(v, f, {s.edges, s.edges + s.edgeCount});
  EXPECT_EQ(remove_cracks(s), 80u);
  EXPECT_EQ(test::faces_of(s), ref);
  EXPECT_EQ(s.faceCount, 120u);
  EXPECT_VALID(s);
}

// Faces over a small lattice in a plane and in space: many vertices on the middles of other
// faces' edges.
TEST(RemoveCracks, AgreesWithTheLinearSearchOnRandomMeshes) {
  std::mt19937 rng(7);
  uint32_t splits = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const uint32_t side = 3 + round % 4;
    std::vector<Vec3> v;
    for (uint32_t i = 0; i < side * side * (round % 2 ? side : 1); ++i)
      v.push_back({float(i % side), float((i / side) % side), float(i / (side * side))});
    std::vector<Face> f = test::random_faces(rng, uint32_t(v.size()), 20 + 15 * round);
    MeshStore s;
    fill_store(s, v, f);
    remove_dead_faces(s);
    f = test::faces_of(s);
    extract_edges(s);
    const std::vector<Face> ref = reference_cracks(v, f, {s.edges, s.edges + s.edgeCount});
    const uint32_t added = remove_cracks(s, 1 + round % 3);
    EXPECT_EQ(test::faces_of(s), ref);
    splits += added / 2;
    EXPECT_VALID(s);
  }
  EXPECT_GT(splits, 12u);
}

TEST(RemoveCracks, MemoryPaths) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  separate_cracks(v, f, 40);
  int boxes = 0, stops = 0;
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    MeshStore s;
    fill_store(s, v, f);
    extract_edges(s);
    RecordingReporter rep;
    s.reporter = &rep;
    uint32_t added = 0;
    bool stopped = false;
    {
      AllocationFailure guard(n);
      try {
        added = remove_cracks(s);
      } catch (const FatalMemoryStop&) {
        stopped = true;
      }
    }
    EXPECT_VALID(s);
    if (!stopped && rep.boxes.empty()) {
      EXPECT_EQ(added, 80u);  // the allocations ran out before the failure
      break;
    }
    EXPECT_EQ(test::faces_of(s), f);
    EXPECT_EQ(rep.boxes, std::vector<std::string>{"Memory fail."});
    EXPECT_EQ(rep.messages.back(), "");
    (stopped ? stops : boxes)++;
  }
  EXPECT_EQ(boxes, 5);  // the record table and list, the edges' offers, the incidence list
  EXPECT_EQ(stops, 2);  // the new faces, and their growth
}

TEST(ClipFaces, KeepsTheFacesInsideTheTargetArea) {
  MeshStore s;
  fill_store(s, test::distinct_points(5), {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {0, 3, 4}});
  const Vec3 screen[5] = {{10, 10, 0}, {50, 10, 0}, {10, 50, 0}, {99.5f, 99.5f, 0}, {100, 20, 0}};
  for (int i = 0; i < 5; ++i) s.screenVertices[i] = screen[i];
  {
    const float lo[2] = {0, 0}, hi[2] = {1000, 1000};
    const Face* before = s.faces;
    clip_faces(s, lo, hi);
    EXPECT_EQ(s.faces, before);  // the whole view: nothing changes
    EXPECT_EQ(s.faceCount, 4u);
  }
  {
    const float lo[2] = {10, 10}, hi[2] = {100, 100};  // x = 100 lies outside
    clip_faces(s, lo, hi);
    EXPECT_EQ(test::faces_of(s), (std::vector<Face>{{0, 1, 2}, {1, 2, 3}}));
    EXPECT_VALID(s);
  }
  {
    AllocationFailure guard(0);
    RecordingReporter rep;
    s.reporter = &rep;
    const float lo[2] = {10, 10}, hi[2] = {20, 20};
    clip_faces(s, lo, hi);
    EXPECT_EQ(rep.boxes, std::vector<std::string>{"Memory fail."});
    EXPECT_EQ(s.faceCount, 2u);
  }
}

}  // namespace
}  // namespace tv
