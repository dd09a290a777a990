// The mesh core against its reference versions (the implementations it replaced, kept in
// reference_ops.cpp): the record sort, edge extraction, chunk detection, chunk sorting and
// optimisation and both refresh sequences must give the same output on awkward random meshes
// of up to 1,000,000 faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/parallel.h"
#include "mesh/chunk_order.h"
#include "mesh/chunks.h"
#include "mesh/edges.h"
#include "mesh/mesh_check.h"
#include "mesh/normals.h"
#include "mesh/record_sort.h"
#include "mesh/refresh.h"
#include "mesh/topology.h"
#include "reference_meshes.h"
#include "reference_ops.h"

namespace tv {
namespace {

using test::awkward_mesh;
using test::expect_same_store;
using test::kLargeMesh;
using test::kLargestMesh;

// Keys like those the mesh operations sort (vertex indices, chunk ids, few distinct values,
// runs already in order) and the awkward ones (constant, reversed, negative).
std::vector<uint32_t> keys_for(int pattern, uint32_t n, std::mt19937& rng) {
  std::vector<uint32_t> k(n);
  for (uint32_t i = 0; i < n; ++i) {
    switch (pattern) {
      case 0: k[i] = rng() % (n / 2 + 1); break;
      case 1: k[i] = 1 + rng() % 5000; break;
      case 2: k[i] = 1 + i * 7 / (n + 1); break;  // chunk ids already grouped
      case 3: k[i] = 7; break;
      case 4: k[i] = n - i; break;
      case 5: k[i] = rng(); break;
      default: k[i] = (i % 1000) * 3 + rng() % 3; break;  // a saw
    }
  }
  return k;
}

TEST(AgainstReference, RecordSortKeepsTheOrderOfEqualKeys) {
  std::mt19937 rng(21);
  for (uint32_t n : {2u, 6u, 7u, 100u, 101u, 5003u, 65535u, 65536u, kLargeMesh + 1, kParallelMeshFaces + 3}) {
    for (int pattern = 0; pattern < 7; ++pattern) {
      SCOPED_TRACE(testing::Message() << "n " << n << " pattern " << pattern);
      const std::vector<uint32_t> keys = keys_for(pattern, n, rng);
      std::vector<KeyedRecord> got(n), want(n), scratch(n);
      for (uint32_t i = 0; i < n; ++i) got[i] = want[i] = {keys[i], i};
      record_sort(got.data(), scratch.data(), n);
      reference::record_sort(want.data(), scratch.data(), n);
      ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin(), [](const KeyedRecord& a, const KeyedRecord& b) {
        return a.key == b.key && a.value == b.value;
      }));
      std::vector<uint32_t> got4 = keys, want4 = keys, scratch4(n);
      record_sort(got4.data(), scratch4.data(), n);
      reference::record_sort(want4.data(), scratch4.data(), n);
      ASSERT_EQ(got4, want4);
    }
  }
}

TEST(AgainstReference, EdgesOfAwkwardMeshes) {
  std::mt19937 rng(22);
  for (uint32_t nf : {1u, 9u, 1000u, 60000u, kLargestMesh}) {
    SCOPED_TRACE(nf);
    const auto m = awkward_mesh(rng, nf);
    MeshStore got, want;
    test::fill_store(got, m);
    test::fill_store(want, m);
    EXPECT_EQ(extract_edges(got), reference::extract_edges(want));
    expect_same_store(got, want);
  }
}

// Indices the vertex table cannot take (beyond vertexCount, or negative as signed values)
// still give the reference's edges.
TEST(AgainstReference, EdgesOfIndicesBeyondTheVertices) {
  const std::vector<std::vector<Face>> lists = {
      {{0, 1, 9}, {9, 1, 2}, {2, 0, 1}},
      {{0, 0x80000005u, 1}, {1, 0x80000005u, 0xFFFFFFFFu}, {2, 1, 0}},
  };
  for (const auto& faces : lists) {
    MeshStore got, want;
    test::fill_store(got, test::distinct_points(3), faces);
    test::fill_store(want, test::distinct_points(3), faces);
    EXPECT_EQ(extract_edges(got), reference::extract_edges(want));
    expect_same_store(got, want);
  }
}

// The incidence list lists the same faces per vertex (now in ascending order).
void expect_same_incidence(const MeshStore& got, const MeshStore& want) {
  ASSERT_NE(got.incidenceStart, nullptr);
  ASSERT_NE(want.incidenceStart, nullptr);
  for (uint32_t v = 0; v < want.vertexCount; ++v) {
    ASSERT_EQ(got.incidenceStart[v + 1] - got.incidenceStart[v], want.incidenceStart[v + 1] - want.incidenceStart[v]);
    std::vector<uint32_t> a(got.incidenceFaces + got.incidenceStart[v], got.incidenceFaces + got.incidenceStart[v + 1]);
    std::vector<uint32_t> b(want.incidenceFaces + want.incidenceStart[v], want.incidenceFaces + want.incidenceStart[v + 1]);
    ASSERT_TRUE(std::is_sorted(a.begin(), a.end())) << v;
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b) << v;
  }
}

TEST(AgainstReference, ChunksOfAwkwardMeshes) {
  std::mt19937 rng(23);
  std::vector<test::MeshLists> meshes;
  for (uint32_t nf : {1u, 50u, 3000u, kLargeMesh}) meshes.push_back(awkward_mesh(rng, nf));
  meshes.push_back(test::lone_triangles(rng, 70000));
  for (const auto& m : meshes)
    for (ChunkForm form : {ChunkForm::Full, ChunkForm::ListOnly}) {
      SCOPED_TRACE(testing::Message() << m.f.size() << " faces, form " << int(form));
      MeshStore got, want;
      test::fill_store(got, m);
      test::fill_store(want, m);
      ASSERT_TRUE(detect_chunks(got, form, true));
      ASSERT_TRUE(reference::detect_chunks(want, form, true));
      expect_same_incidence(got, want);
      release_incidence_list(got);
      reference::release_incidence_list(want);
      expect_same_store(got, want);
    }
}

// Chunk detection (with its incidence list), normals and the chunk sort on both stores, the
// stores compared after every step, so a difference shows at the step that makes it.
void chunks_normals_and_sort(MeshStore& got, MeshStore& want) {
  ASSERT_TRUE(detect_chunks(got, ChunkForm::Full, true));
  ASSERT_TRUE(reference::detect_chunks(want, ChunkForm::Full, true));
  expect_same_incidence(got, want);
  compute_face_normals(got);
  reference::compute_face_normals(want);
  compute_vertex_normals(got);
  reference::compute_vertex_normals(want);
  expect_same_store(got, want);
  ASSERT_TRUE(sort_chunks(got));
  ASSERT_TRUE(reference::sort_chunks(want));
  expect_same_store(got, want);
}

// Detection, normals, sorting and optimisation step by step.
TEST(AgainstReference, SortingAndOptimisingChunks) {
  std::mt19937 rng(24);
  for (uint32_t nf : {40u, 5000u, kLargeMesh}) {
    SCOPED_TRACE(nf);
    const auto m = awkward_mesh(rng, nf);
    MeshStore got, want;
    test::fill_store(got, m);
    test::fill_store(want, m);
    chunks_normals_and_sort(got, want);
    EXPECT_EQ(optimize_chunks(got), reference::optimize_chunks(want));
    expect_same_store(got, want);
  }
}

// One connected sheet of quads, a few vertices no face uses, the faces shuffled as a chunk sort
// leaves them: every pass meets the scattered order that large meshes run on the workers.
test::MeshLists shuffled_sheet(std::mt19937& rng, uint32_t w, uint32_t h) {
  test::MeshLists m;
  for (uint32_t y = 0; y <= h; ++y)
    for (uint32_t x = 0; x <= w; ++x) {
      m.v.push_back({float(x), float(y), float((x * 7 + y * 3) % 5)});
      if (rng() % 5000 == 0) m.v.push_back({-1, -1, -1});  // unused
    }
  auto id = [&](uint32_t x, uint32_t y) {  // the vertex numbers shift past the unused ones
    return y * (w + 1) + x;
  };
  std::vector<uint32_t> number;
  for (uint32_t i = 0; i < m.v.size(); ++i)
    if (m.v[i].x >= 0) number.push_back(i);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t a = number[id(x, y)], b = number[id(x + 1, y)], c = number[id(x + 1, y + 1)], d = number[id(x, y + 1)];
      m.f.push_back({a, b, c});
      m.f.push_back({a, c, d});
    }
  std::shuffle(m.f.begin(), m.f.end(), rng);
  return m;
}

// From kParallelMeshFaces faces on the passes split their work into parts on threads; each
// step is compared on its own, on a mesh of many chunks and on one connected sheet.
TEST(AgainstReference, LargeMeshesOnTheWorkers) {
  std::mt19937 rng(27);
  std::vector<test::MeshLists> meshes = {shuffled_sheet(rng, 520, 510)};
  // Sanitizer builds check the threads on the sheet alone: the reference is slow there.
  if (!test::kSanitized) meshes.push_back(awkward_mesh(rng, kParallelMeshFaces + 5000));
  for (const auto& m : meshes) {
    SCOPED_TRACE(m.f.size());
    ASSERT_GE(m.f.size(), kParallelMeshFaces);
    MeshStore got, want;
    test::fill_store(got, m);
    test::fill_store(want, m);
    chunks_normals_and_sort(got, want);
    EXPECT_LT(got.vertexCount, m.v.size());  // the unused vertices went
    EXPECT_EQ(extract_edges(got), reference::extract_edges(want));
    expect_same_store(got, want);
    // Once more with nothing left to remove, as after every refresh.
    chunks_normals_and_sort(got, want);
  }
}

// The half-edge topology: the same half-edges in the same order and the same edges, on one
// worker and, from kParallelMeshFaces faces on, on the parts; faces listed twice, dead faces
// and corners beyond the vertices included.
TEST(AgainstReference, HalfEdgeTopology) {
  std::mt19937 rng(28);
  for (uint32_t nf : {0u, 1u, 9u, 1000u, 60000u, kParallelMeshFaces + 7000}) {
    SCOPED_TRACE(nf);
    test::MeshLists m = awkward_mesh(rng, nf);
    if (nf > 9) m.f[nf / 2] = {0, uint32_t(m.v.size()) + 3, 1};
    const uint32_t nv = uint32_t(m.v.size());
    for (uint32_t vertices : {nv, nv / 3}) {  // fewer vertices: many faces name missing ones
      const EdgeTopology got = build_edge_topology(m.f.data(), nf, vertices);
      const EdgeTopology want = reference::build_edge_topology(m.f.data(), nf, vertices);
      ASSERT_EQ(got.halfCount, want.halfCount);
      ASSERT_EQ(got.edgeCount, want.edgeCount);
      for (uint32_t i = 0; i < want.halfCount; ++i) {
        ASSERT_EQ(got.half[i].corner, want.half[i].corner) << "half-edge " << i;
      }
      ASSERT_TRUE(std::equal(got.first.get(), got.first.get() + got.edgeCount + 1, want.first.get()));
    }
  }
}

// The check's figures of a large mesh, worked out in parts, against one pass in face order.
TEST(AgainstReference, CheckFiguresOfALargeMesh) {
  std::mt19937 rng(29);
  test::MeshLists m = awkward_mesh(rng, kParallelMeshFaces + 3000);
  m.f[17] = {0, uint32_t(m.v.size()) + 5, 1};  // a face naming a missing vertex
  const uint32_t nv = uint32_t(m.v.size()), nf = uint32_t(m.f.size());
  const MeshReport r = check_mesh(m.v.data(), nv, m.f.data(), nf);
  double area2 = 0;
  uint32_t degenerate = 0;
  for (const Face& f : m.f) {
    if (f.a >= nv || f.b >= nv || f.c >= nv) {
      ++degenerate;
      continue;
    }
    degenerate += is_degenerate(m.v.data(), f);
    area2 += doubled_area(m.v[f.a], m.v[f.b], m.v[f.c]);
  }
  EXPECT_EQ(r.degenerateFaces, degenerate);
  EXPECT_GT(degenerate, 1u);
  EXPECT_EQ(r.area, area2 / 2);  // the same sum in the same order
  EXPECT_EQ(r.faces, nf);
  // Open chunks: those with an edge that not exactly two faces use.
  std::vector<uint32_t> chunkOf;
  const uint32_t chunks = face_chunks(m.f.data(), nf, nv, chunkOf);
  const EdgeTopology t = reference::build_edge_topology(m.f.data(), nf, nv);
  std::vector<uint8_t> open(chunks, 0);
  uint32_t boundary = 0;
  for (uint32_t e = 0; e < t.edgeCount; ++e) {
    boundary += t.uses(e) == 1;
    if (t.uses(e) != 2) open[chunkOf[t.half[t.first[e]].face()]] = 1;
  }
  ASSERT_EQ(r.chunks, chunks);
  EXPECT_EQ(r.boundaryEdges, boundary);
  EXPECT_EQ(r.closedChunks, uint32_t(std::count(open.begin(), open.end(), 0)));
  EXPECT_GT(r.closedChunks, 0u);
  EXPECT_LT(r.closedChunks, r.chunks);
  for (uint32_t c = 0; c < chunks; ++c) ASSERT_EQ(r.chunkClosed[c], !open[c]) << c;
}

// Copies of one small mesh side by side, enough of them that the check shares its unions out
// on workers: every count is the copies' count of the small mesh's one-thread check, and every
// mark is one of its marks moved to the copy's vertices or faces.
TEST(AgainstReference, CheckOfCopiesOnWorkersIsTheCopiesOfTheCheck) {
  std::mt19937 rng(31);
  test::MeshLists tile = awkward_mesh(rng, 6000);
  // Two faces that walk their shared edge the same way.
  const uint32_t p = uint32_t(tile.v.size());
  tile.v.insert(tile.v.end(), {{0, 0, 9}, {1, 0, 9}, {0, 1, 9}, {0, -1, 9}});
  tile.f.insert(tile.f.end(), {{p, p + 1, p + 2}, {p, p + 1, p + 3}});
  const uint32_t tv = uint32_t(tile.v.size()), tf = uint32_t(tile.f.size());
  const uint32_t copies = kParallelMeshFaces / tf + 1;
  test::MeshLists m;
  for (uint32_t c = 0; c < copies; ++c) {
    m.v.insert(m.v.end(), tile.v.begin(), tile.v.end());
    for (const Face& f : tile.f) m.f.push_back({f.a + c * tv, f.b + c * tv, f.c + c * tv});
  }
  MeshStore small, large;
  test::fill_store(small, tile.v, tile.f);
  test::fill_store(large, m.v, m.f);
  ReportOverlay::Marks one, all;
  const MeshReport a = check_mesh(small, 1.0, &one), b = check_mesh(large, 1.0, &all);
  ASSERT_GT(a.nonManifoldVertices, 0u);
  ASSERT_GT(a.windingConflicts, 0u);
  ASSERT_GT(a.boundaryLoops, 0u);
  EXPECT_EQ(b.chunks, copies * a.chunks);
  EXPECT_EQ(b.closedChunks, copies * a.closedChunks);
  EXPECT_EQ(b.boundaryEdges, copies * a.boundaryEdges);
  EXPECT_EQ(b.boundaryLoops, copies * a.boundaryLoops);
  EXPECT_EQ(b.nonManifoldEdges, copies * a.nonManifoldEdges);
  EXPECT_EQ(b.nonManifoldVertices, copies * a.nonManifoldVertices);
  EXPECT_EQ(b.degenerateFaces, copies * a.degenerateFaces);
  EXPECT_EQ(b.windingConflicts, copies * a.windingConflicts);
  EXPECT_NEAR(b.area, copies * a.area, 1e-9 * b.area);
  for (uint32_t c = 0; c < b.chunks; ++c) ASSERT_EQ(b.chunkClosed[c], a.chunkClosed[c % a.chunks]) << c;
  auto expect_copied = [&](const std::vector<uint32_t>& want, const std::vector<uint32_t>& got, uint32_t step) {
    ASSERT_EQ(got.size(), copies * want.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], want[i % want.size()] + uint32_t(i / want.size()) * step) << i;
  };
  expect_copied(one.boundaryEdges, all.boundaryEdges, tv);
  expect_copied(one.nonManifoldEdges, all.nonManifoldEdges, tv);
  expect_copied(one.windingConflicts, all.windingConflicts, tv);
  expect_copied(one.nonManifoldVertices, all.nonManifoldVertices, tv);
  expect_copied(one.degenerateFaces, all.degenerateFaces, tf);
}

TEST(AgainstReference, FullRefreshTwice) {
  std::mt19937 rng(25);
  for (uint32_t nf : {3u, 2000u, 100000u, kLargestMesh}) {
    SCOPED_TRACE(nf);
    const auto m = awkward_mesh(rng, nf);
    MeshStore got, want;
    test::fill_store(got, m);
    test::fill_store(want, m);
    // The second refresh starts from a refreshed mesh, as after every command (left out on
    // the largest mesh, where the reference alone takes most of a second).
    for (int round = 0; round < (nf < kLargestMesh ? 2 : 1); ++round) {
      full_refresh(got, {});
      reference::full_refresh(want, {});
      expect_same_store(got, want);
      EXPECT_STREQ(validate(got), "");
    }
  }
}

TEST(AgainstReference, PrepareInEveryForm) {
  std::mt19937 rng(26);
  const auto m = awkward_mesh(rng, 20000);
  for (int form : {0, 1, 2}) {
    SCOPED_TRACE(form);
    MeshStore got, want;
    test::fill_store(got, m);
    test::fill_store(want, m);
    prepare(got, {1, 200.0f}, form == 1 ? PrepareForm::WithoutEdges : PrepareForm::WithEdges);
    reference::prepare(want, {1, 200.0f}, form);
    expect_same_store(got, want);
  }
}

}  // namespace
}  // namespace tv
