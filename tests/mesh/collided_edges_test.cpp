// The edge pass (detect and smooth) and the removal around inside vertices, on small fixtures,
// and against the plain every-edge-against-every-face versions on random meshes and the heart.
#include "mesh/collided_edges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "core/memory.h"
#include "core/parallel.h"
#include "repair_fixture.h"
#include "repair_reference.h"

namespace tv {
namespace {

using test::Mesh;

// Exact-enough geometry in double: does segment pq cross triangle abc at a single point away
// from its boundary? (The fixtures below have no touching cases.)
double orient(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const double wx = d.x - a.x, wy = d.y - a.y, wz = d.z - a.z;
  return ux * (vy * wz - vz * wy) - uy * (vx * wz - vz * wx) + uz * (vx * wy - vy * wx);
}
bool crosses(const Vec3& p, const Vec3& q, const Vec3& a, const Vec3& b, const Vec3& c) {
  const double sp = orient(a, b, c, p), sq = orient(a, b, c, q);
  if (!(sp * sq < 0)) return false;
  const double s1 = orient(p, q, a, b), s2 = orient(p, q, b, c), s3 = orient(p, q, c, a);
  return (s1 > 0 && s2 > 0 && s3 > 0) || (s1 < 0 && s2 < 0 && s3 < 0);
}

std::vector<bool> collided_bits(const MeshStore& s) {
  std::vector<bool> out(s.edgeCount);
  for (uint32_t e = 0; e < s.edgeCount; ++e) out[e] = bit_test(s.collidedEdges, e);
  return out;
}

void detect(MeshStore& s) {
  release_block(s.collidedEdges);
  s.collidedEdges = alloc_array<uint8_t>(s.edgeCount / 8 + 32);
  ASSERT_NE(s.collidedEdges, nullptr);
  s.collidedEdgeCount = 0;
  detect_collided_edges(s);
}

TEST(CollidedEdges, InterpenetratingBoxesMarkExactlyThePiercingEdges) {
  Mesh m;
  test::add_box(m, {0, 0, 0}, {1, 1, 1}, test::identity());
  test::add_box(m, {0.9f, 0.2f, -0.1f}, {0.5f, 0.35f, 0.3f}, test::tilt());
  MeshStore s;
  test::make_current(s, m);
  RecordingReporter r;
  s.reporter = &r;
  detect(s);
  uint32_t expected = 0;
  for (uint32_t e = 0; e < s.edgeCount; ++e) {
    const Edge g = s.edges[e];
    bool pierces = false;
    for (const Face& f : m.f)
      if (!reference::touches(f, g) && crosses(m.v[g.lo], m.v[g.hi], m.v[f.a], m.v[f.b], m.v[f.c])) pierces = true;
    expected += pierces;
    EXPECT_EQ(bit_test(s.collidedEdges, e), pierces) << g.lo << "-" << g.hi;
  }
  EXPECT_GE(expected, 8u);  // at least the second box's four long edges and their diagonals
  EXPECT_EQ(s.collidedEdgeCount, expected);
  EXPECT_EQ(r.messages, (std::vector<std::string>{"Collided edges detecting ..", ""}));
  EXPECT_TRUE(r.boxes.empty());
}

TEST(CollidedEdges, SingleClosedBoxMarksNone) {
  for (const Mat3& rot : {test::identity(), test::tilt()}) {
    Mesh m;
    test::add_box(m, {0.1f, -0.2f, 0.3f}, {0.7f, 0.4f, 0.9f}, rot);
    MeshStore s;
    test::make_current(s, m);
    detect(s);
    EXPECT_EQ(s.collidedEdgeCount, 0u);
  }
}

// Face 0 lies in z = 0; face 1 is (far end, near end, spare) with the far end (lowest index of
// the edge, where the segment ends) at height `farZ` above face 0.
TEST(CollidedEdges, AnEdgeEndingOnAFacePiercesItOneStoppingShortDoesNot) {
  struct Case {
    float farZ;
    bool collided;
  } cases[] = {{0.0f, true}, {-0.05f, true}, {0.01f, false}};
  for (const Case& c : cases) {
    Mesh m;
    m.v = {{0.25f, 0.25f, c.farZ}, {0.25f, 0.25f, 1.0f}, {0.35f, 0.4f, 1.0f}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.f = {{3, 4, 5}, {0, 1, 2}};
    MeshStore s;
    test::make_current(s, m);
    detect(s);
    for (uint32_t e = 0; e < s.edgeCount; ++e) {
      const Edge g = s.edges[e];
      // The edges from the far end (0) to the upper two reach face 0; the face's own sides
      // and the upper edge do not.
      const bool expected = c.collided && g.lo == 0 && (g.hi == 1 || g.hi == 2);
      EXPECT_EQ(bit_test(s.collidedEdges, e), expected) << c.farZ << " edge " << g.lo << "-" << g.hi;
    }
  }
}

TEST(CollidedEdges, MatchesEveryEdgeAgainstEveryFaceOnRandomMeshes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    const Mesh m = test::random_soup(rng, 300 + 200 * round, 0.15f + 0.1f * round);
    MeshStore s;
    test::make_current(s, m);
    detect(s);
    const std::vector<bool> want = reference::collided_edges(s);
    EXPECT_EQ(collided_bits(s), want) << round;
    uint32_t n = 0;
    for (bool b : want) n += b;
    EXPECT_GT(n, 0u);
    EXPECT_EQ(s.collidedEdgeCount, n);
  }
}

// Meshes that stress the hierarchy rather than the test: face counts round the leaf size
// and round four leaves (partly filled leaves, root lanes without a child), corners that are
// not numbers or near the largest floats, and a pile of equal faces in mixed order that many
// edges cross (equal centres for the cuts, many hits per edge for the first-in-face-order
// search).
std::vector<test::Mesh> awkward_meshes() {
  std::mt19937 rng(17);
  std::vector<test::Mesh> out;
  for (uint32_t n : {1u, 2u, 3u, 5u, 7u, 9u, 13u, 16u, 17u}) out.push_back(test::random_soup(rng, n, 0.9f));
  test::Mesh bad = test::random_soup(rng, 60, 0.6f);
  bad.v[3].x = NAN, bad.v[10].y = INFINITY, bad.v[20].z = -INFINITY, bad.v[31] = {NAN, NAN, NAN};
  out.push_back(bad);
  // Coordinates near the largest floats: sums and differences of box centres overflow.
  test::Mesh huge = test::random_soup(rng, 80, 0.7f);
  for (Vec3& v : huge.v) v = {v.x * 1.5e38f, v.y * 1.5e38f, v.z * 1e38f};
  out.push_back(huge);
  test::Mesh pile;
  for (int copy = 0; copy < 40; ++copy) {
    const uint32_t b = uint32_t(pile.v.size());
    pile.v.insert(pile.v.end(), {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}});
    pile.f.push_back({b, b + 1, b + 2});
  }
  test::Mesh crossing = test::random_soup(rng, 50, 0.8f, false);
  for (Vec3& v : crossing.v) v = {v.x * 0.5f, v.y * 0.5f, v.z * 0.5f};
  const uint32_t b = uint32_t(pile.v.size());
  pile.v.insert(pile.v.end(), crossing.v.begin(), crossing.v.end());
  for (const Face& f : crossing.f) pile.f.push_back({f.a + b, f.b + b, f.c + b});
  std::shuffle(pile.f.begin(), pile.f.end(), rng);
  out.push_back(pile);
  return out;
}

bool same_bits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

TEST(CollidedEdges, MatchesThePlainPassesOnAwkwardMeshes) {
  const std::vector<test::Mesh> meshes = awkward_meshes();
  uint32_t collided = 0, moved = 0;
  for (size_t i = 0; i < meshes.size(); ++i) {
    MeshStore s;
    test::make_current(s, meshes[i]);
    detect(s);
    const std::vector<bool> want = reference::collided_edges(s);
    EXPECT_EQ(collided_bits(s), want) << "mesh " << i;
    for (bool bit : want) collided += bit;
    const std::vector<Vec3> smoothed = reference::smoothed_vertices(s);
    smooth_inside_edges(s);
    for (uint32_t v = 0; v < s.vertexCount; ++v) {
      ASSERT_TRUE(same_bits(s.vertices[v], smoothed[v])) << "mesh " << i << " vertex " << v;
      moved += !same_bits(s.vertices[v], meshes[i].v[v]);
    }
  }
  EXPECT_GT(collided, 100u);
  EXPECT_GT(moved, 50u);
}

// A mesh large enough for the hierarchy's build on more workers: many small random soups
// far apart, so that each soup's edges can only meet its own faces and the plain passes can
// be run soup by soup on the large mesh.
TEST(CollidedEdges, LargeMeshMatchesThePlainPassesPieceByPiece) {
  std::mt19937 rng(29);
  test::Mesh all;
  std::vector<uint32_t> pieceOf, firstFace = {0};  // per vertex; per piece
  for (uint32_t c = 0; all.f.size() < kParallelMeshFaces + 1000; ++c) {
    const test::Mesh m = test::random_soup(rng, 6, 0.7f);
    const Vec3 at = {8.f * float(c % 32), 8.f * float(c / 32 % 32), 8.f * float(c / 1024)};
    const uint32_t b = uint32_t(all.v.size());
    for (const Vec3& v : m.v) all.v.push_back({v.x + at.x, v.y + at.y, v.z + at.z}), pieceOf.push_back(c);
    for (const Face& f : m.f) all.f.push_back({f.a + b, f.b + b, f.c + b});
    firstFace.push_back(uint32_t(all.f.size()));
  }
  MeshStore s;
  test::make_current(s, all);
  // A piece's vertices come one after the other, so its edges do too in the edge list.
  std::vector<reference::Window> windows(firstFace.size() - 1);
  for (uint32_t c = 0; c < windows.size(); ++c) windows[c].faceBegin = firstFace[c], windows[c].faceEnd = firstFace[c + 1];
  for (uint32_t e = s.edgeCount; e-- > 0;) windows[pieceOf[s.edges[e].lo]].edgeBegin = e;
  for (uint32_t e = 0; e < s.edgeCount; ++e) windows[pieceOf[s.edges[e].lo]].edgeEnd = e + 1;
  std::vector<bool> want(s.edgeCount);
  std::vector<Vec3> pos = reference::unmoved_marks(s);
  for (const reference::Window& w : windows) {
    reference::collided_edges_into(s, w, want);
    reference::smoothing_moves(s, w, pos);
  }
  detect(s);
  EXPECT_EQ(collided_bits(s), want);
  EXPECT_GT(std::count(want.begin(), want.end(), true), 1000);
  const std::vector<Vec3> smoothed = reference::moved_vertices(s, pos);
  smooth_inside_edges(s);
  for (uint32_t v = 0; v < s.vertexCount; ++v) ASSERT_TRUE(same_bits(s.vertices[v], smoothed[v])) << v;
}

TEST(CollidedEdges, MatchesEveryEdgeAgainstEveryFaceOnTheHeart) {
  test::ObjectRig p;
  test::refreshed_heart(p);
  MeshStore& s = p.mesh;
  detect(s);
  // Every 211th edge against every face (the whole comparison would take minutes).
  uint32_t hits = 0;
  for (uint32_t e = 0; e < s.edgeCount; e += 211) {
    Vec3 a, d;
    float length;
    reference::edge_ray(s, s.edges[e], a, d, length);
    bool hit = false;
    for (uint32_t f = 0; f < s.faceCount && !hit; ++f) {
      const Face& g = s.faces[f];
      float t;
      hit = !reference::touches(g, s.edges[e]) &&
            segment_hits_triangle(a, d, length, s.vertices[g.a], s.vertices[g.b], s.vertices[g.c], t);
    }
    ASSERT_EQ(bit_test(s.collidedEdges, e), hit) << e;
    hits += hit;
  }
  EXPECT_GT(hits, 0u);
  EXPECT_GT(s.collidedEdgeCount, 1000u);
}

TEST(CollidedEdges, MemoryFailureMarksNothing) {
  Mesh m;
  test::add_box(m, {0, 0, 0}, {1, 1, 1}, test::identity());
  test::add_box(m, {0.9f, 0.2f, -0.1f}, {0.5f, 0.35f, 0.3f}, test::tilt());
  MeshStore s;
  test::make_current(s, m);
  RecordingReporter r;
  s.reporter = &r;
  s.collidedEdges = alloc_array<uint8_t>(s.edgeCount / 8 + 32);
  {
    AllocationFailure fail(0);
    detect_collided_edges(s);
  }
  EXPECT_EQ(r.boxes, std::vector<std::string>{"Memory fail."});
  EXPECT_EQ(s.collidedEdgeCount, 0u);
  EXPECT_EQ(r.messages.back(), "");
}

// --- smoothing ------------------------------------------------------------------------------

TEST(SmoothInsideEdges, BuriedEndEndsBehindTheFirstPiercedFaceInFaceOrder) {
  // Face 0 in z = 0 and face 1 in z = 0.5, both facing up; the edge from vertex 6 (z = 1) to
  // vertex 0 (z = -0.3) passes through both, face 1 first along the edge, face 0 first in face
  // order. Vertex 0's other edges stay clear of the faces.
  Mesh m;
  m.v = {{0.2f, 0.3f, -0.3f}, {3, 3, 3}, {3.1f, 3, 3}, {-0.5f, -0.5f, 0}, {1, -0.5f, 0}, {0, 1, 0},
         {-0.5f, -0.5f, 0.5f}, {1, -0.5f, 0.5f}, {0, 1, 0.5f}, {0.25f, 0.2f, 1.0f}};
  m.f = {{3, 4, 5}, {6, 7, 8}, {0, 9, 9}, {0, 1, 2}};
  MeshStore s;
  test::make_current(s, m);
  RecordingReporter r;
  s.reporter = &r;
  smooth_inside_edges(s);
  const Vec3 low = m.v[0], high = m.v[9];
  // Where the edge meets z = 0, and the moved end 0.008889 beyond it along the edge.
  const double k = high.z / double(high.z - low.z);
  const double hx = high.x + (low.x - high.x) * k, hy = high.y + (low.y - high.y) * k;
  const Vec3& moved = s.vertices[0];
  const double dist = std::sqrt((moved.x - hx) * (moved.x - hx) + (moved.y - hy) * (moved.y - hy) + double(moved.z) * moved.z);
  // The hit distance carries the reciprocal estimate's error: 1.3 x 3.7e-4 at most.
  EXPECT_NEAR(dist, 0.008889, 5e-4);
  EXPECT_LT(moved.z, 0.0f);  // behind face 0, not behind face 1
  for (uint32_t v = 1; v < 10; ++v) EXPECT_TRUE(test::same_point(s.vertices[v], m.v[v])) << v;
  EXPECT_EQ(r.messages, (std::vector<std::string>{"Smooth inside edges..", ""}));
}

TEST(SmoothInsideEdges, MatchesThePlainPassOnRandomMeshesAndTheHeart) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3; ++round) {
    const Mesh m = test::random_soup(rng, 400, 0.2f + 0.1f * round);
    MeshStore s;
    test::make_current(s, m);
    const std::vector<Vec3> want = reference::smoothed_vertices(s);
    smooth_inside_edges(s);
    uint32_t moved = 0;
    for (uint32_t v = 0; v < s.vertexCount; ++v) {
      ASSERT_TRUE(test::same_point(s.vertices[v], want[v])) << round << " vertex " << v;
      moved += !test::same_point(s.vertices[v], m.v[v]);
    }
    EXPECT_GT(moved, 0u);
  }
}

TEST(SmoothInsideEdges, MemoryFailureMovesNothing) {
  std::mt19937 rng(3);
  const Mesh m = test::random_soup(rng, 200, 0.3f);
  for (long n = 0; n < 3; ++n) {
    MeshStore s;
    test::make_current(s, m);
    RecordingReporter r;
    s.reporter = &r;
    {
      AllocationFailure fail(n);
      smooth_inside_edges(s);
    }
    EXPECT_EQ(r.boxes, std::vector<std::string>{"Memory fail."}) << n;
    EXPECT_EQ(test::vertices_of(s).size(), m.v.size());
    for (uint32_t v = 0; v < s.vertexCount; ++v) ASSERT_TRUE(test::same_point(s.vertices[v], m.v[v])) << n;
  }
}

// --- removal around inside vertices ---------------------------------------------------------

TEST(RemoveAtInsideVertices, StopsAtTheFirstFaceWithACollidedSide) {
  // Vertex 0 is inside, with faces 0, 1, 2 in that order; face 1 has the collided edge 0-2.
  Mesh m;
  m.v = test::distinct_points(6);
  m.f = {{0, 1, 3}, {0, 2, 4}, {0, 5, 1}, {3, 4, 5}};
  MeshStore s;
  test::make_current(s, m);
  s.collidedEdges = alloc_array<uint8_t>(s.edgeCount / 8 + 32);
  s.insideVertices = alloc_array<uint8_t>(s.vertexCount / 8 + 30);
  for (uint32_t v = 1; v < 6; ++v) bit_set(s.insideVertices, v);
  for (uint32_t e = 0; e < s.edgeCount; ++e)
    if (s.edges[e].lo == 0 && s.edges[e].hi == 2) bit_set(s.collidedEdges, e);
  remove_triangles_at_inside_vertices(s);
  EXPECT_EQ(test::faces_of(s), (std::vector<Face>{{0, 2, 4}, {0, 5, 1}, {3, 4, 5}}));
  EXPECT_VALID(s);
}

TEST(RemoveAtInsideVertices, MatchesThePlainPassOnRandomSets) {
  std::mt19937 rng(5);
  for (int round = 0; round < 5; ++round) {
    Mesh m;
    m.v = test::distinct_points(60);
    m.f = test::random_faces(rng, 60, 150);
    MeshStore s;
    test::make_current(s, m);
    s.collidedEdges = test::random_bits(rng, s.edgeCount, 4);
    s.insideVertices = test::random_bits(rng, s.vertexCount, 2);
    const std::vector<Face> want = reference::faces_after_removal(s);
    remove_triangles_at_inside_vertices(s);
    EXPECT_EQ(test::faces_of(s), want) << round;
    EXPECT_LT(want.size(), m.f.size());
  }
}

}  // namespace
}  // namespace tv
