// Chunk detection, sorting, optimisation and the delete, invert and mirror commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/parallel.h"
#include "mesh/chunk_edit.h"
#include "mesh/chunk_order.h"
#include "mesh/chunks.h"
#include "mesh/normals.h"
#include "mesh_fixture.h"

namespace tv {
namespace {

using test::fill_store;

// Copies one id per face. Call it only while faceChunkIds is set, which is not the case after a
// ListOnly detection, a failed one or a mirror.
std::vector<uint16_t> ids_of(const MeshStore& s) { return {s.faceChunkIds, s.faceChunkIds + s.faceCount}; }

// One mesh and the ids expected for its faces, in face order. The vertex count must exceed the
// highest index used.
struct ChunkCase {
  const char* name;
  uint32_t vertices;
  std::vector<Face> faces;
  std::vector<uint16_t> ids;
};

// Ids start at 1 and go to chunks in the order of their first face. In "interleaved", face 4 uses
// vertices 2, 3 and 9 and so ties faces 0, 2 and 3 together under id 1, while face 1 stays alone
// with id 2.
TEST(DetectChunks, IdsInOrderOfTheLowestFace) {
  const std::vector<ChunkCase> cases = {
      {"one triangle", 3, {{0, 1, 2}}, {1}},
      {"sharing one vertex", 5, {{0, 1, 2}, {2, 3, 4}}, {1, 1}},
      {"no shared vertex", 6, {{0, 1, 2}, {3, 4, 5}}, {1, 2}},
      // Face 2 joins the pieces of faces 0 and 1 only through a chain found late.
      {"interleaved", 12, {{0, 1, 2}, {6, 7, 8}, {3, 4, 5}, {9, 10, 11}, {2, 3, 9}}, {1, 2, 1, 1, 1}},
      {"third piece", 9, {{6, 7, 8}, {0, 1, 2}, {3, 4, 5}, {8, 6, 7}}, {1, 2, 3, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeshStore s;
    fill_store(s, test::distinct_points(c.vertices), c.faces);
    ASSERT_TRUE(detect_chunks(s, ChunkForm::Full, false));
    EXPECT_EQ(ids_of(s), c.ids);
    EXPECT_EQ(s.chunkCount, *std::max_element(c.ids.begin(), c.ids.end()));
    EXPECT_EQ(s.incidenceStart, nullptr);
    EXPECT_VALID(s);
  }
}

// The kept list holds, for every vertex, exactly the faces that use it (once per corner).
TEST(DetectChunks, KeptIncidenceListAndCleanUp) {
  MeshStore s;
  // Vertex 1 is unused and face 1 is dead: both go first.
  fill_store(s, test::distinct_points(5), {{0, 2, 3}, {3, 3, 4}, {2, 4, 3}, {4, 0, 0}, {3, 4, 0}});
  // Removing faces 1 and 3, which repeat a vertex, leaves three faces on vertices 0, 2, 3 and 4,
  // hence the counts of 3 and 4 below.
  ASSERT_TRUE(detect_chunks(s, ChunkForm::ListOnly, true));
  EXPECT_EQ(s.faceChunkIds, nullptr);
  ASSERT_EQ(s.faceCount, 3u);
  ASSERT_EQ(s.vertexCount, 4u);
  ASSERT_NE(s.incidenceStart, nullptr);
  for (uint32_t v = 0; v < s.vertexCount; ++v) {
    // The faces of vertex v lie between incidenceStart[v] and incidenceStart[v + 1], so the start
    // array needs one entry more than there are vertices.
    std::vector<uint32_t> got(s.incidenceFaces + s.incidenceStart[v], s.incidenceFaces + s.incidenceStart[v + 1]),
        want;
    for (uint32_t f = 0; f < s.faceCount; ++f)
      for (int k = 0; k < 3; ++k)
        if (s.faces[f][k] == v) want.push_back(f);
    // Order within a vertex's slice is left open, so only the found side needs sorting; the
    // expected side is gathered in ascending order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << v;
  }
  release_incidence_list(s);
}

// Every chunk from the 65,535th on shares the last id; nothing indexes past the ids.
TEST(DetectChunks, MoreChunksThanIdsShareTheLastId) {
  const uint32_t chunks = 65537;
  std::vector<Face> f(chunks);
  // No two triangles share a vertex, so every face is a chunk of its own.
  for (uint32_t i = 0; i < chunks; ++i) f[i] = {3 * i, 3 * i + 1, 3 * i + 2};
  MeshStore s;
  fill_store(s, test::distinct_points(3 * chunks), f);
  ASSERT_TRUE(detect_chunks(s, ChunkForm::Full, false));
  EXPECT_EQ(s.chunkCount, kMaxChunkId);
  // Face i would get id i + 1, but ids are 16 bits wide and 65536 would wrap to 0. Faces 65534,
  // 65535 and 65536 therefore all carry 65535, which gives the range of three faces after sorting.
  EXPECT_EQ(s.faceChunkIds[65533], 65534);
  EXPECT_EQ(s.faceChunkIds[65534], 65535);
  EXPECT_EQ(s.faceChunkIds[65536], 65535);
  EXPECT_VALID(s);
  ASSERT_TRUE(sort_chunks(s));
  EXPECT_EQ(s.chunkRanges[65535].faceCount, 3u);
  EXPECT_EQ(s.chunkRanges[65535].firstFace, 65534u);
}

TEST(DetectChunks, MemoryFailLeavesNoIds) {
  for (long n = 0; n < 6; ++n) {
    RecordingReporter rep;
    MeshStore s;
    s.reporter = &rep;
    fill_store(s, test::distinct_points(6), {{0, 1, 2}, {3, 4, 5}});
    // The guard comes after fill_store so that the counted failure hits detection and not the
    // set-up. Once n exceeds the allocations detection makes, the call succeeds, and the list it
    // kept must be released.
    AllocationFailure guard(n);
    if (detect_chunks(s, ChunkForm::Full, true)) {
      release_incidence_list(s);
      continue;
    }
    EXPECT_EQ(rep.boxes, std::vector<std::string>{"Memory fail."});
    EXPECT_EQ(s.faceChunkIds, nullptr);
    EXPECT_EQ(s.chunkCount, 0u);
    EXPECT_EQ(s.incidenceStart, nullptr);
    EXPECT_VALID(s);
  }
}

// Small meshes run on one thread, large ones on workers after a count that also tells whether
// there is anything to remove. Every path, also after a failed allocation that the detection
// recovers from, shows the same messages (each cleared again) and finds the same pieces.
TEST(DetectChunks, EveryPathShowsTheSameMessagesAndFindsThePieces) {
  struct Case {
    const char* name;
    uint32_t triangles;
    bool unusedVertex, deadFace;
    long failingAllocation;  // -1: none
  };
  const uint32_t large = kParallelMeshFaces + 3;
  const Case cases[] = {
      {"small", 40, false, false, -1},          {"small, unused vertex", 40, true, false, -1},
      {"large", large, false, false, -1},       {"large, unused vertex", large, true, false, -1},
      {"large, dead face", large, false, true, -1}, {"large, no room for the ids at first", large, false, false, 2},
  };
  const std::vector<std::string> shown = {"", "Remove unused vertices ..", "", "Chunks detecting - first stage ..",
                                          "Chunks detecting - second stage ..", ""};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lone triangles; the unused vertex lies between the first two, the dead face after the first.
    const uint32_t n = c.triangles, skip = c.unusedVertex ? 1 : 0;
    std::vector<Face> f;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t b = 3 * i + (i > 0 ? skip : 0);
      f.push_back({b, b + 1, b + 2});
    }
    if (c.deadFace) f.insert(f.begin() + 1, Face{4, 4, 5});
    RecordingReporter rep;
    MeshStore s;
    fill_store(s, test::distinct_points(3 * n + skip), f);
    s.reporter = &rep;
    {
      AllocationFailure guard(c.failingAllocation);
      ASSERT_TRUE(detect_chunks(s, ChunkForm::Full, true));
    }
    EXPECT_EQ(rep.messages, shown);
    EXPECT_TRUE(rep.boxes.empty());
    ASSERT_EQ(s.faceCount, n);
    ASSERT_EQ(s.vertexCount, 3 * n);
    EXPECT_EQ(s.chunkCount, std::min(n, kMaxChunkId));
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(s.faceChunkIds[i], std::min(i + 1, kMaxChunkId)) << i;
    ASSERT_NE(s.incidenceStart, nullptr);
    EXPECT_EQ(s.incidenceStart[3 * n], 3 * n);
    EXPECT_EQ(s.incidenceFaces[s.incidenceStart[3 * n - 1]], n - 1);
    release_incidence_list(s);
  }
}

// Three pieces whose faces are interleaved, each face with a distinct normal.
void interleaved_pieces(MeshStore& s) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> c(-1, 1);
  for (uint32_t i = 0; i < 12; ++i) v.push_back({c(rng), c(rng), c(rng)});
  // piece A: 0..3, piece B: 4..7, piece C: 8..11; faces listed A B C A B C ...
  const Face shape[3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}};
  // Listing the first face of every piece before the second gives sorting real work. After the
  // renumbering below, B uses vertices 8..11 and C uses 4..7, yet B still gets id 2 because its
  // first face comes earlier.
  for (uint32_t k = 0; k < 3; ++k)
    for (uint32_t p = 0; p < 3; ++p) f.push_back({4 * p + shape[k].a, 4 * p + shape[k].b, 4 * p + shape[k].c});
  // Vertices of piece C numbered before those of B through a swap of the numbering.
  for (Face& x : f)
    for (int k = 0; k < 3; ++k)
      if (x[k] >= 4) x[k] = x[k] < 8 ? x[k] + 4 : x[k] - 4;
  fill_store(s, v, f);
  // ASSERT_TRUE needs a function returning void, which is why the mesh is filled through a
  // reference. A failure here leaves only this helper, not the calling test.
  ASSERT_TRUE(detect_chunks(s, ChunkForm::Full, true));
  compute_face_normals(s);
  compute_vertex_normals(s);
}

// Records positions instead of indices, so faces can still be compared after their vertices are
// renumbered.
std::vector<std::array<Vec3, 3>> corner_positions(const MeshStore& s) {
  std::vector<std::array<Vec3, 3>> r;
  for (uint32_t f = 0; f < s.faceCount; ++f)
    r.push_back({s.vertices[s.faces[f].a], s.vertices[s.faces[f].b], s.vertices[s.faces[f].c]});
  return r;
}

// Corners must match in the same order; a rotated or turned triangle counts as different.
bool same_corners(const std::array<Vec3, 3>& a, const std::array<Vec3, 3>& b) {
  return test::same_point(a[0], b[0]) && test::same_point(a[1], b[1]) && test::same_point(a[2], b[2]);
}

TEST(SortChunks, GroupsFacesAndCarriesTheirNormals) {
  MeshStore s;
  interleaved_pieces(s);
  const auto before = corner_positions(s);
  const std::vector<Vec3> normals(s.faceNormals, s.faceNormals + s.faceCount);
  const std::vector<uint16_t> ids = ids_of(s);
  ASSERT_TRUE(sort_chunks(s));
  const auto after = corner_positions(s);
  for (uint32_t i = 1; i < s.faceCount; ++i) EXPECT_LE(s.faceChunkIds[i - 1], s.faceChunkIds[i]);
  // Every new face is an old face with its normal and id.
  for (uint32_t i = 0; i < s.faceCount; ++i) {
    // The order inside a chunk is not prescribed, so any old face will do, but corners, normal and
    // id must all come from the same one.
    bool found = false;
    for (uint32_t j = 0; j < s.faceCount && !found; ++j)
      found = same_corners(after[i], before[j]) && test::same_point(s.faceNormals[i], normals[j]) &&
              s.faceChunkIds[i] == ids[j];
    EXPECT_TRUE(found) << i;
  }
  ASSERT_NE(s.chunkRanges, nullptr);
  // Ranges are indexed by chunk id, so entry 1 is the first chunk. The vertex counts stay 0 until
  // optimize_chunks fills them.
  for (uint32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(s.chunkRanges[k].faceCount, 3u);
    EXPECT_EQ(s.chunkRanges[k].firstFace, 3 * (k - 1));
    EXPECT_EQ(s.chunkRanges[k].vertexCount, 0u);
  }
}

TEST(SortChunks, OneChunkBuildsNoRangesAndOptimisationDoesNothing) {
  MeshStore s;
  fill_store(s, test::distinct_points(3), {{0, 1, 2}});
  ASSERT_TRUE(detect_chunks(s, ChunkForm::Full, false));
  ASSERT_TRUE(sort_chunks(s));
  EXPECT_EQ(s.chunkRanges, nullptr);
  // Without ranges there is nothing to optimise, and the result is false although no allocation
  // failed.
  EXPECT_FALSE(optimize_chunks(s));
  EXPECT_EQ(test::faces_of(s), (std::vector<Face>{{0, 1, 2}}));
}

TEST(OptimizeChunks, NumbersVerticesChunkByChunkKeepingCorners) {
  MeshStore s;
  interleaved_pieces(s);
  ASSERT_TRUE(sort_chunks(s));
  const auto before = corner_positions(s);
  const std::vector<Face> facesBefore = test::faces_of(s);
  ASSERT_TRUE(optimize_chunks(s));
  EXPECT_VALID(s);
  const auto after = corner_positions(s);
  // Normals were computed from the corners, so no face needs turning round.
  for (uint32_t f = 0; f < s.faceCount; ++f) EXPECT_TRUE(same_corners(before[f], after[f])) << f;
  uint32_t base = 0;
  for (uint32_t k = 1; k <= 3; ++k) {
    const ChunkRange& r = s.chunkRanges[k];
    EXPECT_EQ(r.vertexCount, 4u);
    EXPECT_EQ(r.firstVertex, base);
    // The chunk's old vertex numbers, ascending, map onto base, base + 1, ...
    std::vector<uint32_t> old;
    for (uint32_t f = r.firstFace; f < r.firstFace + r.faceCount; ++f)
      for (int c = 0; c < 3; ++c) {
        old.push_back(facesBefore[f][c]);
        EXPECT_GE(s.faces[f][c], base);
        EXPECT_LT(s.faces[f][c], base + 4);
      }
    // The rank of an old number in this sorted, duplicate-free list is its offset from base. Chunk
    // 2 held vertices 8..11 and base is 4, so old vertex 9 has rank 1 and becomes 5.
    std::sort(old.begin(), old.end());
    old.erase(std::unique(old.begin(), old.end()), old.end());
    for (uint32_t f = r.firstFace; f < r.firstFace + r.faceCount; ++f)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(s.faces[f][c], base + uint32_t(std::lower_bound(old.begin(), old.end(), facesBefore[f][c]) - old.begin()));
    base += 4;
  }
}

TEST(OptimizeChunks, TurnsFacesThatWindAgainstTheirNormal) {
  MeshStore s;
  interleaved_pieces(s);
  ASSERT_TRUE(sort_chunks(s));
  // Turn face 0's stored normal round: all three components change sign.
  Vec3& n = s.faceNormals[0];
  // A zero component would keep comparing equal to zero when negated, so the reversal would not be
  // a clear change of sign on every axis.
  ASSERT_TRUE(n.x != 0 && n.y != 0 && n.z != 0);
  n = {-n.x, -n.y, -n.z};
  const auto before = corner_positions(s);
  ASSERT_TRUE(optimize_chunks(s));
  const auto after = corner_positions(s);
  // Turning a face keeps its first corner and exchanges the other two.
  EXPECT_TRUE(test::same_point(after[0][0], before[0][0]));
  EXPECT_TRUE(test::same_point(after[0][1], before[0][2]));
  EXPECT_TRUE(test::same_point(after[0][2], before[0][1]));
  EXPECT_TRUE(same_corners(after[1], before[1]));
}

TEST(ChunkEdit, DeleteAndInvert) {
  MeshStore s;
  fill_store(s, test::distinct_points(6), {{0, 1, 2}, {3, 4, 5}});
  ASSERT_TRUE(detect_chunks(s, ChunkForm::Full, false));
  // Inverting exchanges the first two corners, unlike the turn in optimize_chunks, which exchanges
  // the last two.
  invert_chunk(s, 2);
  EXPECT_EQ(test::faces_of(s), (std::vector<Face>{{0, 1, 2}, {4, 3, 5}}));
  // Deletion only overwrites the faces with {0, 0, 0}; the face count stays until a later
  // clean-up.
  delete_chunk(s, 1);
  EXPECT_EQ(test::faces_of(s), (std::vector<Face>{{0, 0, 0}, {4, 3, 5}}));
}

TEST(ChunkEdit, DeletingTheOnlyChunkLeavesNoFaces) {
  MeshStore s;
  fill_store(s, test::tetra_vertices(), test::tetra_faces());
  ASSERT_TRUE(detect_chunks(s, ChunkForm::Full, false));
  delete_chunk(s, 1);
  // The second detection drops the dead faces, after which no vertex is in use, and an empty mesh
  // still counts as success.
  ASSERT_TRUE(detect_chunks(s, ChunkForm::Full, false));
  EXPECT_EQ(s.faceCount, 0u);
  EXPECT_EQ(s.vertexCount, 0u);
  EXPECT_EQ(s.chunkCount, 0u);
  EXPECT_VALID(s);
}

TEST(ChunkEdit, MirrorAddsTheReflectedCopy) {
  MeshStore s;
  fill_store(s, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {{0, 1, 2}, {3, 4, 5}});
  ASSERT_TRUE(detect_chunks(s, ChunkForm::Full, false));
  // These do not match the object positions above: vertex 0 is the origin, but its centred screen
  // position is (10, 10, 3). The original vertices must therefore be rewritten from the screen as
  // well.
  const Vec3 screen[6] = {{110, 50, 3}, {120, 50, 3}, {110, 60, 4}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 6; ++i) s.screenVertices[i] = screen[i];
  // A rotation of a quarter turn about z with a zoom of 2: screen = 2 * (R p).
  const Mat3 m = {0, 2, 0, -2, 0, 0, 0, 0, 2};
  // The mirror line is screen x = 100. Vertex 0 at x = 110 is 10 to the right, so its copy lies 10
  // to the left before the inverse matrix takes both back to object space.
  ASSERT_TRUE(mirror_chunk(s, 1, m, 100, 40));
  ASSERT_EQ(s.faceCount, 3u);
  ASSERT_EQ(s.vertexCount, 9u);
  EXPECT_EQ(s.faces[2], (Face{6, 7, 8}));
  // The ids are dropped when a face is added, so detection has to run again before anything reads
  // them.
  EXPECT_EQ(s.faceChunkIds, nullptr);
  EXPECT_VALID(s);
  const Mat3 inv = mat3_inverse(m);
  for (int i = 0; i < 3; ++i) {
    const Vec3 centred{screen[i].x - 100, screen[i].y - 40, screen[i].z};
    const Vec3 orig = mat3_apply(inv, centred), copy = mat3_apply(inv, {-centred.x, centred.y, centred.z});
    EXPECT_NEAR(s.vertices[i].x, orig.x, 1e-4);
    EXPECT_NEAR(s.vertices[i].y, orig.y, 1e-4);
    EXPECT_NEAR(s.vertices[6 + i].x, copy.x, 1e-4);
    EXPECT_NEAR(s.vertices[6 + i].y, copy.y, 1e-4);
    EXPECT_NEAR(s.vertices[6 + i].z, copy.z, 1e-4);
  }
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// Whichever allocation of sorting, optimisation or mirroring fails, the box shows once and
// the store stays consistent.
TEST(ChunkOperations, MemoryFailAnywhereLeavesAConsistentStore) {
  // Captureless lambdas convert to this plain function pointer, which lets operations with
  // different parameters share one loop.
  struct Op {
    const char* name;
    bool (*run)(MeshStore&);
  };
  const Op ops[] = {
      {"sort", [](MeshStore& s) { return sort_chunks(s); }},
      {"optimize", [](MeshStore& s) { return optimize_chunks(s); }},
      {"mirror", [](MeshStore& s) { return mirror_chunk(s, 2, Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1}, 10, 10); }},
  };
  for (const Op& op : ops)
    for (long n = 0; n < 12; ++n) {
      SCOPED_TRACE(testing::Message() << op.name << " " << n);
      RecordingReporter rep;
      MeshStore s;
      interleaved_pieces(s);
      // Optimising needs the ranges that sorting builds, so every operation starts from a sorted
      // mesh.
      ASSERT_TRUE(sort_chunks(s));
      s.reporter = &rep;
      bool done;
      {
        // The inner scope ends the forced failure before the store is checked.
        AllocationFailure guard(n);
        done = op.run(s);
      }
      EXPECT_VALID(s);
      EXPECT_EQ(rep.boxes.size(), done ? 0u : 1u);
      // The first success means n has passed the operation's last allocation, so higher values
      // would add nothing.
      if (done) break;
    }
}

}  // namespace
}  // namespace tv
