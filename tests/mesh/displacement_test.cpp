// Displacement by the texture and triangulation one face into four.
#include "mesh/displacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "core/images.h"
#include "core/memory.h"
#include "core/parallel.h"
#include "mesh/triangulation.h"
#include "repair_fixture.h"

namespace tv {
namespace {

using test::Mesh;

// Relative tolerance of about 3.7e-4. The tests multiply it by the expected move, so the slack
// shrinks with the move when the factor grows.
constexpr float kEstimate = 1.5f / 4096;

// A store with unit normals along +z or -z (alternating), view normals to match, and texel
// coordinates (i, 2i) for vertex i.
void displacement_store(MeshStore& s, uint32_t n) {
  Mesh m;
  m.v = test::distinct_points(n);
  // Each face takes three consecutive vertices that no other face uses, and leftovers past a
  // multiple of three get no face: 30 vertices give 10 faces, 6 give 2.
  for (uint32_t i = 0; i + 2 < n; i += 3) m.f.push_back({i, i + 1, i + 2});
  test::fill_store(s, m.v, m.f);
  for (uint32_t i = 0; i < n; ++i) {
    s.vertexNormals[i] = {0, 0, i % 2 ? -1.f : 1.f};
    // Negative z counts as facing the viewer, so the odd vertices face it and the even ones do
    // not. The model normals carry the same signs, which makes facing vertices move towards
    // negative z.
    s.viewVertexNormals[i] = {0, 0, i % 2 ? -1.f : 1.f};
    s.texelCoords[i] = {int16_t(i), int16_t(2 * i)};
  }
}

// A vertex whose texel equals the target colour stays put. Others move along their normal by the
// sum of the texel's three channels divided by the factor. The sum is of the texel itself, not of
// its difference from the target, as the 0x010203 texel in the next test shows.
TEST(Displacement, TargetColourAndFactor) {
  std::vector<uint32_t> texture(kImageTexels, 0xFFFFFF);
  struct Case {
    uint32_t target, factor;
    bool facingOnly;
    bool moves;
  } cases[] = {{0xFFFFFF, 5800, false, false}, {0x000000, 5800, false, true}, {0x000000, 54400, false, true},
               {0x000000, 5800, true, true}};
  for (const Case& c : cases) {
    MeshStore s;
    displacement_store(s, 30);
    const std::vector<Vec3> before = test::vertices_of(s);
    RecordingReporter r;
    s.reporter = &r;
    make_displacement(s, texture.data(), c.target, c.factor, c.facingOnly);
    // Every texel is white, so the channel sum is 255 + 255 + 255 = 765. Factor 5800 gives a move
    // of about 0.132 and factor 54400 about 0.014.
    const float expected = 765.0f / float(c.factor);
    for (uint32_t i = 0; i < s.vertexCount; ++i) {
      const bool facing = s.viewVertexNormals[i].z < 0;
      const float dz = s.vertices[i].z - before[i].z;
      EXPECT_EQ(s.vertices[i].x, before[i].x);
      if (c.moves && (!c.facingOnly || facing)) {
        EXPECT_NEAR(dz, s.vertexNormals[i].z * expected, expected * kEstimate) << i;
      } else {
        // Exact comparison, because a vertex that is passed over must keep its position without
        // even a rounding change.
        EXPECT_EQ(dz, 0.f) << i;
      }
    }
    EXPECT_EQ(r.messages, (std::vector<std::string>{"Making displacement ..", ""}));
  }
}

// The whole texture has the target colour except for two texels with different sums, so a vertex
// that reads the wrong place either stays put or moves by the wrong amount.
TEST(Displacement, ReadsTheTexelTheRendererDrawsAndNothingOutsideTheImage) {
  std::vector<uint32_t> texture(kImageTexels, 0xFFFFFF);
  MeshStore s;
  displacement_store(s, 6);
  // Out of range coordinates: u = -1 and v = 600 wrap with the texel index (mod 2^18).
  s.texelCoords[0] = {-1, -1};
  s.texelCoords[1] = {511, 600};
  s.texelCoords[2] = {3, 4};
  // As unsigned 16-bit values both coordinates are 65535, and 65535 + 512 * 65535 = 33619455 wraps
  // to texel 65023, which is column 511 of row 126.
  texture[(65535u + 512u * 65535u) & kTexelMask] = 0x010203;
  // 511 + 512 * 600 = 307711 wraps to texel 45567, column 511 of row 88.
  texture[(511u + 512u * 600u) & kTexelMask] = 0x000001;
  const std::vector<Vec3> before = test::vertices_of(s);
  make_displacement(s, texture.data(), 0xFFFFFF, 6800, false);
  const float scale = 1.0f / 6800;
  // The channels 1 + 2 + 3 give 6, and vertex 0 has a normal along +z. Vertex 1 reads a sum of 1
  // along -z, hence the negative move below.
  EXPECT_NEAR(s.vertices[0].z - before[0].z, 6 * scale, 6 * scale * kEstimate);
  EXPECT_NEAR(s.vertices[1].z - before[1].z, -1 * scale, scale * kEstimate);
  // Vertex 2 reads texel 3 + 512 * 4 = 2051, still in the target colour, so it must not move at
  // all.
  EXPECT_EQ(s.vertices[2].z, before[2].z);
}

// --- triangulation --------------------------------------------------------------------------

TriangulationView whole_view() {
  TriangulationView v;
  // Vertices are taken into view space and back again by the inverse. A tilted, scaled matrix
  // exercises that round trip, which is why positions are compared with a tolerance in the small
  // tests.
  v.viewMatrix = test::tilt();
  mat3_scale(v.viewMatrix, 200.f);
  v.halfWidth = 400, v.halfHeight = 300;
  return v;
}

Vec3 normal_of(const Vec3* v, const Face& f) {
  // Left unnormalised: the length is twice the face's area, so the z parts can be added up as
  // areas below.
  return vec3_cross(vec3_sub(v[f.b], v[f.a]), vec3_sub(v[f.c], v[f.a]));
}

TEST(Triangulation, OneTriangleBecomesFourWoundAlike) {
  Mesh m;
  m.v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.f = {{0, 1, 2}};
  MeshStore s;
  test::make_current(s, m);
  TriangulatedMesh t = triangulate(s, whole_view(), TriangulationForm::Plain);
  ASSERT_NE(t.faces, nullptr);
  EXPECT_EQ(t.vertexCount, 6u);
  // The first piece replaces the input face in its slot and the other three are appended, so a
  // split adds three faces.
  EXPECT_EQ(t.faceCount, 4u);
  // Midpoint of edge e is vertex 3 + e; edges are (0,1), (0,2), (1,2).
  const Vec3 mid[3] = {{0.5f, 0, 0}, {0, 0.5f, 0}, {0.5f, 0.5f, 0}};
  for (int e = 0; e < 3; ++e) {
    EXPECT_NEAR(t.vertices[3 + e].x, mid[e].x, 1e-5);
    EXPECT_NEAR(t.vertices[3 + e].y, mid[e].y, 1e-5);
    EXPECT_NEAR(t.vertices[3 + e].z, mid[e].z, 1e-5);
  }
  // Corner 0 with the midpoints of its two sides: side 0-1 is edge 0, so vertex 3, and side 0-2 is
  // edge 1, so vertex 4.
  EXPECT_EQ(t.faces[0], (Face{0, 3, 4}));
  float area = 0;
  for (uint32_t f = 0; f < 4; ++f) {
    const Vec3 n = normal_of(t.vertices, t.faces[f]);
    EXPECT_GT(n.z, 0.2f) << f;  // each a quarter of the input, wound like it (normal +z)
    area += n.z;
  }
  // The input's normal has z = 1, and four pieces of 0.25 must add up to it. A gap or an overlap
  // would change the sum.
  EXPECT_NEAR(area, 1.0f, 1e-4);
  // The caller owns both returned arrays and has to release them, unless they are handed to a
  // store as in the next test.
  release_block(t.vertices);
  release_block(t.faces);
}

TEST(Triangulation, TetrahedronKeepsNoSingleUseEdge) {
  Mesh m;
  m.v = test::tetra_vertices();
  m.f = test::tetra_faces();
  MeshStore s;
  test::make_current(s, m);
  TriangulatedMesh t = triangulate(s, whole_view(), TriangulationForm::Plain);
  ASSERT_NE(t.faces, nullptr);
  // 4 corners plus one midpoint for each of the 6 edges; shared sides must share their midpoint or
  // the surface would open up.
  EXPECT_EQ(t.vertexCount, 10u);
  EXPECT_EQ(t.faceCount, 16u);
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (uint32_t f = 0; f < t.faceCount; ++f)
    for (int k = 0; k < 3; ++k) ++directed[{t.faces[f][k], t.faces[f][(k + 1) % 3]}];
  // Closed and consistently wound: every directed side once, and its reverse once.
  EXPECT_EQ(directed.size(), 48u);
  for (const auto& [side, n] : directed) {
    EXPECT_EQ(n, 1);
    EXPECT_EQ(directed.count({side.second, side.first}), 1u);
  }
  // The old arrays go before the new ones are installed. The derived arrays are then allocated for
  // the new counts, and edge extraction needs them in place.
  mesh_release(s, ReleaseMode::All);
  install_base_arrays(s, t.vertices, t.vertexCapacity, t.vertexCount, t.faces, t.faceCapacity, t.faceCount);
  ASSERT_TRUE(mesh_allocation(s, AllocMode::DerivedOnly));
  // Each of the 6 old edges becomes 2 halves and each of the 4 faces gains 3 inner edges: 12 + 12
  // = 24, half of the 48 directed sides.
  ASSERT_EQ(extract_edges(s), 24u);
  for (uint32_t e = 0; e < s.edgeCount; ++e) EXPECT_FALSE(bit_test(s.singleUseEdges, e)) << e;
  EXPECT_VALID(s);
}

TEST(Triangulation, SelectionTests) {
  // Two triangles side by side in the view plane; the view is the identity, so screen
  // positions are the vertices moved by (400, 300).
  Mesh m;
  m.v = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {20, 5, 0}};
  m.f = {{0, 1, 2}, {1, 3, 2}};
  MeshStore s;
  test::make_current(s, m);
  TriangulationView v;
  v.viewMatrix = test::identity();
  v.halfWidth = 400, v.halfHeight = 300;

  // The target area holding the first triangle only (the second's corner (20, 5) is outside).
  v.targetOnly = true;
  // The first triangle lands on (400, 300), (410, 300) and (400, 310), all inside. Vertex 3 lands
  // on (420, 305), beyond the right limit of 411.
  v.targetMin[0] = 399, v.targetMin[1] = 299, v.targetMax[0] = 411, v.targetMax[1] = 311;
  TriangulatedMesh t = triangulate(s, v, TriangulationForm::Plain);
  // One face kept plus four pieces. The kept face stays in slot 1, since pieces go after the input
  // faces.
  EXPECT_EQ(t.faceCount, 5u);
  EXPECT_EQ(t.faces[1], (Face{1, 3, 2}));
  release_block(t.vertices), release_block(t.faces);
  v.targetOnly = false;

  // Facing only: the second face's view normal points away.
  v.facingOnly = true;
  s.viewFaceNormals[0] = {0, 0, -1};
  s.viewFaceNormals[1] = {0, 0, 1};
  t = triangulate(s, v, TriangulationForm::Plain);
  EXPECT_EQ(t.faceCount, 5u);
  EXPECT_EQ(t.faces[1], (Face{1, 3, 2}));
  release_block(t.vertices), release_block(t.faces);
  v.facingOnly = false;

  // Inner-vertex form: only the second face has an inside corner (3) and a collided side.
  s.insideVertices = alloc_array<uint8_t>(s.vertexCount / 8 + 30);
  s.collidedEdges = alloc_array<uint8_t>(s.edgeCount / 8 + 32);
  // A clear bit means inside. Setting bits 0 to 2 leaves vertex 3 as the one inside vertex, so
  // face 0, with all its corners set, can never qualify.
  for (uint32_t i = 0; i < 3; ++i) bit_set(s.insideVertices, i);
  t = triangulate(s, v, TriangulationForm::InnerVertex);
  EXPECT_EQ(t.faceCount, 2u);  // no collided side yet
  release_block(t.vertices), release_block(t.faces);
  for (uint32_t e = 0; e < s.edgeCount; ++e)
    if (s.edges[e].lo == 1 && s.edges[e].hi == 2) bit_set(s.collidedEdges, e);  // shared by both faces
  t = triangulate(s, v, TriangulationForm::InnerVertex);
  EXPECT_EQ(t.faceCount, 5u);
  EXPECT_EQ(t.faces[0], (Face{0, 1, 2}));
  release_block(t.vertices), release_block(t.faces);
}

// Triangulation as one pass in face order, finding each side in the sorted edge list: the
// large-mesh path, which splits every step into parts on threads, must give the same arrays
// bit for bit.
TriangulatedMesh plain_triangulation(const MeshStore& m, const TriangulationView& view, bool inner) {
  // Edges are stored lower index first and sorted by lo, then hi, so the two ends are ordered
  // before the binary search. UINT32_MAX means no such edge.
  auto side = [&](uint32_t x, uint32_t y) {
    const Edge e{std::min(x, y), std::max(x, y)};
    const Edge* begin = m.edges;
    const Edge* end = m.edges + m.edgeCount;
    const Edge* it = std::lower_bound(begin, end, e, [](const Edge& p, const Edge& q) {
      return p.lo < q.lo || (p.lo == q.lo && p.hi < q.hi);
    });
    return it != end && it->lo == e.lo && it->hi == e.hi ? uint32_t(it - m.edges) : UINT32_MAX;
  };
  const uint32_t nv = m.vertexCount;
  TriangulatedMesh t;
  // Every edge gets a midpoint, vertex nv + e, even when no face at it is split, so the vertex
  // count does not depend on the selection.
  t.vertexCount = nv + m.edgeCount;
  t.vertices = alloc_array<Vec3>(t.vertexCount);
  t.faces = alloc_array<Face>(4 * size_t(m.faceCount));
  for (uint32_t i = 0; i < nv; ++i) {
    const Vec3 p = mat3_apply(view.viewMatrix, m.vertices[i]);
    t.vertices[i] = {p.x + view.halfWidth, p.y + view.halfHeight, p.z};
  }
  for (uint32_t e = 0; e < m.edgeCount; ++e) {
    const Vec3 &a = t.vertices[m.edges[e].lo], &b = t.vertices[m.edges[e].hi];
    t.vertices[nv + e] = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
  }
  auto in_area = [&](uint32_t v) {
    const Vec3& p = t.vertices[v];
    return view.targetMin[0] <= p.x && p.x < view.targetMax[0] && view.targetMin[1] <= p.y && p.y < view.targetMax[1];
  };
  // Appended pieces start after all input faces. This pass does not look at facingOnly, so it can
  // only stand in for views that leave that off.
  uint32_t count = m.faceCount;
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    const Face g = m.faces[f];
    t.faces[f] = g;
    if (view.targetOnly && !(in_area(g.a) && in_area(g.b) && in_area(g.c))) continue;
    if (inner && bit_test(m.insideVertices, g.a) && bit_test(m.insideVertices, g.b) && bit_test(m.insideVertices, g.c))
      continue;
    const uint32_t ab = side(g.a, g.b), bc = side(g.b, g.c), ca = side(g.c, g.a);
    if (inner && !bit_test(m.collidedEdges, ab) && !bit_test(m.collidedEdges, bc) && !bit_test(m.collidedEdges, ca))
      continue;
    t.faces[f] = {g.a, nv + ab, nv + ca};
    // The middle piece comes first, then the ones at b and c. The order matters because the arrays
    // are compared slot by slot.
    t.faces[count++] = {nv + ab, nv + bc, nv + ca};
    t.faces[count++] = {nv + ab, g.b, nv + bc};
    t.faces[count++] = {nv + ca, nv + bc, g.c};
  }
  t.faceCount = count;
  const Mat3 back = mat3_inverse(view.viewMatrix);
  for (uint32_t i = 0; i < t.vertexCount; ++i) {
    const Vec3& p = t.vertices[i];
    // The original vertices make the round trip too, so they may differ from the input by
    // rounding. Copying them over instead would break the bitwise comparison.
    t.vertices[i] = mat3_apply(back, {p.x - view.halfWidth, p.y - view.halfHeight, p.z});
  }
  return t;
}

TEST(Triangulation, LargeMeshMatchesOnePassInFaceOrder) {
  // A 520 x 510 grid (530,400 faces, enough for the workers) with its faces shuffled, as a
  // refresh leaves them.
  Mesh m;
  const uint32_t w = 520, h = 510;
  for (uint32_t y = 0; y <= h; ++y)
    for (uint32_t x = 0; x <= w; ++x) m.v.push_back({float(x) / w - 0.5f, float(y) / h - 0.5f, 0.01f * float((x * y) % 7)});
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Lower left corner of the cell; a row holds w + 1 vertices, so a + w + 2 is the opposite
      // corner. Both faces share that diagonal.
      const uint32_t a = y * (w + 1) + x;
      m.f.push_back({a, a + 1, a + w + 2});
      m.f.push_back({a, a + w + 2, a + w + 1});
    }
  std::mt19937 rng(31);
  std::shuffle(m.f.begin(), m.f.end(), rng);
  MeshStore s;
  test::make_current(s, m);
  s.insideVertices = test::random_bits(rng, s.vertexCount, 3);
  s.collidedEdges = test::random_bits(rng, s.edgeCount, 4);
  TriangulationView target = whole_view();
  target.targetOnly = true;
  target.targetMin[0] = 300, target.targetMax[0] = 470, target.targetMin[1] = 200, target.targetMax[1] = 420;
  const struct {
    TriangulationView view;
    TriangulationForm form;
  } cases[] = {{whole_view(), TriangulationForm::Plain},
               {target, TriangulationForm::Plain},
               {whole_view(), TriangulationForm::InnerVertex}};
  for (const auto& c : cases) {
    const TriangulatedMesh got = triangulate(s, c.view, c.form);
    const TriangulatedMesh want = plain_triangulation(s, c.view, c.form == TriangulationForm::InnerVertex);
    // Guards the purpose of the test: below this face count the threaded path would not be the one
    // compared.
    ASSERT_GE(s.faceCount, kParallelMeshFaces);
    ASSERT_NE(got.faces, nullptr);
    ASSERT_EQ(got.vertexCount, want.vertexCount);
    ASSERT_EQ(got.faceCount, want.faceCount);
    EXPECT_GT(got.faceCount, s.faceCount);  // some faces split, and in two cases not all
    if (c.form == TriangulationForm::Plain && !c.view.targetOnly)
      EXPECT_EQ(got.faceCount, 4 * s.faceCount);
    else
      EXPECT_LT(got.faceCount, 4 * s.faceCount);
    for (uint32_t f = 0; f < want.faceCount; ++f) ASSERT_EQ(got.faces[f], want.faces[f]) << f;
    EXPECT_EQ(std::memcmp(got.vertices, want.vertices, sizeof(Vec3) * want.vertexCount), 0);
    release_block(got.vertices), release_block(got.faces), release_block(want.vertices), release_block(want.faces);
  }
}

TEST(Triangulation, MemoryFailureReturnsNothing) {
  Mesh m;
  m.v = test::tetra_vertices();
  m.f = test::tetra_faces();
  // Each round makes a later allocation fail, and each must end in one message and no arrays, so
  // the caller has nothing to release.
  for (long n = 0; n < 5; ++n) {
    MeshStore s;
    test::make_current(s, m);
    RecordingReporter r;
    s.reporter = &r;
    // Set up after the store is built, so that the failure falls in triangulate and not in the
    // preparation.
    AllocationFailure fail(n);
    const TriangulatedMesh t = triangulate(s, whole_view(), TriangulationForm::Plain);
    EXPECT_EQ(t.vertices, nullptr) << n;
    EXPECT_EQ(t.faces, nullptr) << n;
    EXPECT_EQ(r.boxes, std::vector<std::string>{"Memory fail."}) << n;
  }
}

}  // namespace
}  // namespace tv
