// The full refresh and Prepare: clean-up, fit, derived data, memory failure at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/math.h"
#include "core/memory.h"
#include "mesh/refresh.h"
#include "mesh_fixture.h"

namespace tv {
namespace {

using test::fill_store;

void expect_fitted(const MeshStore& s) {
  Vec3 lo = s.vertices[0], hi = lo;
  for (uint32_t i = 1; i < s.vertexCount; ++i) {
    const Vec3& p = s.vertices[i];
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  // Centred; the largest half-extent is 1 within the reciprocal estimate's error.
  EXPECT_NEAR(lo.x + hi.x, 0, 1e-5);
  EXPECT_NEAR(lo.y + hi.y, 0, 1e-5);
  EXPECT_NEAR(lo.z + hi.z, 0, 1e-5);
  const float half = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) / 2;
  EXPECT_NEAR(half, 1.0f, 1.5f / 4096);
}

// A tetrahedron far from the origin and large, plus a dead face and an unused vertex (4).
void messy_tetrahedron(MeshStore& s) {
  std::vector<Vec3> v;
  for (const Vec3& p : test::tetra_vertices()) v.push_back({p.x * 300 + 1000, p.y * 300 - 50, p.z * 300 + 7});
  v.insert(v.begin() + 2, Vec3{5000, 5000, 5000});  // unused, numbered inside the others
  std::vector<Face> f;
  for (Face x : test::tetra_faces()) {
    for (int k = 0; k < 3; ++k)
      if (x[k] >= 2) ++x[k];
    f.push_back(x);
  }
  f.insert(f.begin() + 1, Face{0, 1, 1});
  fill_store(s, v, f);
}

TEST(FullRefresh, CleansFitsAndDerivesEverything) {
  RecordingReporter rep;
  MeshStore s;
  s.reporter = &rep;
  messy_tetrahedron(s);
  full_refresh(s, {});
  EXPECT_VALID(s);
  EXPECT_EQ(s.faceCount, 4u);
  EXPECT_EQ(s.vertexCount, 4u);
  expect_fitted(s);
  EXPECT_EQ(s.chunkCount, 1u);
  ASSERT_NE(s.faceChunkIds, nullptr);
  EXPECT_EQ(s.chunkRanges, nullptr);
  EXPECT_EQ(s.edgeCount, 6u);
  EXPECT_EQ(s.incidenceStart, nullptr);
  ASSERT_TRUE(s.derived_ready());
  // Outward faces: every vertex normal points away from the centroid.
  Vec3 c{0, 0, 0};
  for (uint32_t i = 0; i < 4; ++i) c = {c.x + s.vertices[i].x / 4, c.y + s.vertices[i].y / 4, c.z + s.vertices[i].z / 4};
  for (uint32_t i = 0; i < 4; ++i) {
    const Vec3 n = s.vertexNormals[i];
    EXPECT_NEAR(vec3_dot(n, n), 1.0f, 1e-3);
    EXPECT_GT(vec3_dot(n, vec3_sub(s.vertices[i], c)), 0) << i;
  }
  // The steps' messages, in order; every one is cleared again.
  std::vector<std::string> shown;
  for (const auto& m : rep.messages)
    if (!m.empty() && (shown.empty() || shown.back() != m)) shown.push_back(m);
  EXPECT_EQ(shown, (std::vector<std::string>{"Remove unused vertices ..", "Chunks detecting - first stage ..",
                                             "Chunks detecting - second stage ..", "Calculating normals ..",
                                             "Calculating edges .."}));
  EXPECT_EQ(rep.messages.back(), "");
  EXPECT_TRUE(rep.boxes.empty());
}

TEST(FullRefresh, SortsFacesByChunk) {
  MeshStore s;
  fill_store(s, test::distinct_points(9), {{6, 7, 8}, {0, 1, 2}, {3, 4, 5}, {8, 6, 7}});
  full_refresh(s, {});
  EXPECT_VALID(s);
  ASSERT_EQ(s.chunkCount, 3u);
  const std::vector<uint16_t> ids(s.faceChunkIds, s.faceChunkIds + 4);
  EXPECT_EQ(ids, (std::vector<uint16_t>{1, 1, 2, 3}));
  ASSERT_NE(s.chunkRanges, nullptr);
  EXPECT_EQ(s.chunkRanges[3].firstFace, 3u);
}

// After the only chunk was deleted every face is dead: the refresh leaves an empty, valid
// store whose derived arrays are still there for the renderer.
TEST(FullRefresh, OnlyDeadFacesLeaveAnEmptyStore) {
  MeshStore s;
  fill_store(s, test::tetra_vertices(), {{0, 0, 0}, {0, 0, 0}});
  full_refresh(s, {});
  EXPECT_VALID(s);
  EXPECT_EQ(s.faceCount, 0u);
  EXPECT_EQ(s.vertexCount, 0u);
  EXPECT_EQ(s.edgeCount, 0u);
  EXPECT_EQ(s.chunkCount, 0u);
  EXPECT_TRUE(s.derived_ready());
}

TEST(Prepare, FormOneLeavesOutTheEdges) {
  for (int form : {0, 1, 2}) {
    MeshStore s;
    messy_tetrahedron(s);
    prepare(s, {}, form == 1 ? PrepareForm::WithoutEdges : PrepareForm::WithEdges);
    EXPECT_VALID(s);
    EXPECT_EQ(s.vertexCount, 4u);
    expect_fitted(s);
    EXPECT_EQ(s.incidenceStart, nullptr);
    EXPECT_EQ(s.edgeCount, form == 1 ? 0u : 6u) << form;
  }
}

// Operations that add vertices after the last allocation leave the derived arrays too small;
// Prepare makes them anew instead of writing past them.
TEST(Prepare, GrowsTheDerivedArraysWhenTheMeshGrew) {
  MeshStore s;
  fill_store(s, test::distinct_points(3), {{0, 1, 2}});
  const uint32_t n = 40000;
  Vec3* v = alloc_array<Vec3>(size_t(n), 40);
  Face* f = alloc_array<Face>(size_t(n), 65536);
  for (uint32_t i = 0; i < n; ++i) v[i] = {float(i % 200), float(i / 200), float(i % 3)};
  for (uint32_t i = 0; i + 2 < n; ++i) f[i] = {i, i + 1, i + 2};
  release_block(s.vertices);
  release_block(s.faces);
  s.vertices = v;
  s.faces = f;
  s.vertexCapacity = s.faceCapacity = n;
  s.vertexCount = n;
  s.faceCount = n - 2;
  prepare(s, {}, PrepareForm::WithEdges);
  EXPECT_VALID(s);
  EXPECT_GE(s.derivedVertexCapacity, n);
}

// A run that draws nothing leaves vertex normals and texture coordinates as they were, and one
// that reads nothing but the vertices and faces its face normals too, and keeps no edges; every
// other result is that of a run that draws, on meshes below and above the single-pass size.
TEST(Prepare, UnreadArraysChangeNothingElse) {
  std::mt19937 rng(7);
  const std::vector<Vec3> many = test::distinct_points(300);
  const std::vector<Face> manyFaces = test::random_faces(rng, 300, 500);
  struct Case {
    std::vector<Vec3> v;
    std::vector<Face> f;
  };
  const Case cases[] = {{test::tetra_vertices(), test::tetra_faces()}, {many, manyFaces}};
  for (const Case& c : cases)
    for (const bool baseOnly : {false, true}) {
      SCOPED_TRACE(baseOnly ? "only vertices and faces read" : "nothing drawn");
      MeshStore shaded, bare;
      bare.shadingUnread = true;
      bare.normalsAndEdgesUnread = baseOnly;
      for (MeshStore* s : {&shaded, &bare}) {
        fill_store(*s, c.v, c.f);
        full_refresh(*s, {});
        EXPECT_VALID(*s);
        EXPECT_EQ(s->edgeCount == 0, s == &bare && baseOnly);
        for (uint32_t i = 0; i < s->vertexCount; ++i) {
          s->vertexNormals[i] = {7, 7, 7};
          s->texCoords[i] = {7, 7};
        }
        for (uint32_t f = 0; f < s->faceCount; ++f) s->faceNormals[f] = {7, 7, 7};
        prepare(*s, {}, PrepareForm::WithEdges);
        EXPECT_VALID(*s);
        EXPECT_EQ(s->incidenceStart, nullptr);
      }
      const uint32_t nv = bare.vertexCount;
      ASSERT_EQ(nv, shaded.vertexCount);
      EXPECT_EQ(test::faces_of(bare), test::faces_of(shaded));
      EXPECT_EQ(bare.chunkCount, shaded.chunkCount);
      if (baseOnly) {
        EXPECT_TRUE(bare.edgeCount == 0 && !bare.edges && !bare.singleUseEdges);
      } else {
        ASSERT_EQ(bare.edgeCount, shaded.edgeCount);
        for (uint32_t e = 0; e < bare.edgeCount; ++e)
          EXPECT_TRUE(bare.edges[e].lo == shaded.edges[e].lo && bare.edges[e].hi == shaded.edges[e].hi) << e;
      }
      for (uint32_t i = 0; i < nv; ++i) {
        EXPECT_TRUE(test::same_point(bare.vertices[i], shaded.vertices[i])) << i;
        EXPECT_TRUE(test::same_point(bare.vertexNormals[i], {7, 7, 7})) << i;
        EXPECT_EQ(bare.texCoords[i].u, 7);
        EXPECT_FALSE(test::same_point(shaded.vertexNormals[i], {7, 7, 7})) << i;
      }
      for (uint32_t f = 0; f < bare.faceCount; ++f) {
        EXPECT_FALSE(test::same_point(shaded.faceNormals[f], {7, 7, 7})) << f;
        EXPECT_TRUE(test::same_point(bare.faceNormals[f], baseOnly ? Vec3{7, 7, 7} : shaded.faceNormals[f])) << f;
      }
    }
}

// Whichever allocation fails, the refresh reports once and the store stays consistent.
TEST(FullRefresh, MemoryFailAnywhereLeavesAConsistentStore) {
  for (long n = 0; n < 40; ++n) {
    RecordingReporter rep;
    MeshStore s;
    s.reporter = &rep;
    messy_tetrahedron(s);
    {
      AllocationFailure guard(n);
      full_refresh(s, {});
    }
    SCOPED_TRACE(n);
    EXPECT_VALID(s);
    EXPECT_LE(rep.boxes.size(), 1u);
    if (rep.boxes.empty()) break;  // every allocation of the refresh succeeded
    // A later refresh with memory back repairs everything.
    full_refresh(s, {});
    EXPECT_VALID(s);
    EXPECT_TRUE(s.derived_ready());
    EXPECT_EQ(s.edgeCount, 6u);
  }
}

}  // namespace
}  // namespace tv
