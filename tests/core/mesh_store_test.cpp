#include "core/mesh_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "core/memory.h"

namespace tv {
namespace {

// Vertex 4 belongs to no face. The function must return void because ASSERT_TRUE leaves by a bare
// return; a failure here ends only the helper, not the calling test.
void make_square(MeshStore& s) {
  s.vertexCount = 5;
  s.faceCount = 2;
  ASSERT_TRUE(mesh_allocation(s, AllocMode::All));
  const Vec3 v[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 2}};
  for (int i = 0; i < 5; ++i) s.vertices[i] = v[i];
  s.faces[0] = {0, 1, 2};
  s.faces[1] = {0, 2, 3};
}

TEST(MeshStore, SmallMeshesGetTheMinimumCapacity) {
  MeshStore s;
  make_square(s);
  EXPECT_EQ(s.vertexCapacity, kMinimumCapacity);
  EXPECT_EQ(s.faceCapacity, kMinimumCapacity);
  EXPECT_EQ(s.derivedVertexCapacity, kMinimumCapacity);
  // The last of 30,000 elements and the slack after it are writable and zero.
  EXPECT_EQ(s.texCoords[kMinimumCapacity - 1].u, 0.0f);
  // This index is one past the last element, so the write lands in the slack.
  s.screenVertices[kMinimumCapacity].x = 1;
  EXPECT_STREQ(validate(s), "");
  // Sizes above the minimum are kept as they are, not rounded up.
  EXPECT_EQ(capacity_for(95500), 95500u);
}

// Every array's block: C(n) elements of its count or capacity plus its slack, and the part that
// holds the state; the arrays mesh_allocation makes are at least that large.
TEST(MeshStore, EveryArrayHasItsCapacityAndSlack) {
  MeshStore s;
  make_square(s);
  s.edgeCount = 100;
  s.chunkCount = 3;
  const StoreCounts c = store_counts(s);
  constexpr size_t C = kMinimumCapacity;
  using enum StoreArray;
  const struct {
    StoreArray array;
    size_t block, used;
    bool allocated;  // by mesh_allocation
  } cases[] = {
      {Vertices, C * 12 + 40, 5 * 12, true},
      {Faces, C * 12 + 65536, 2 * 12, true},
      {FaceNormals, C * 12 + 65536, 2 * 12, true},
      {VertexNormals, C * 12 + 65536, 5 * 12, true},
      {TexelCoords, C * 4 + 20, 5 * 4, true},
      {TexCoords, C * 8 + 40, 5 * 8, true},
      {Edges, C * 24 + 65536, 100 * 8, true},  // the first block: three edges a face
      {SingleUseEdges, 100 / 8 + 1024, 13, false},
      {FaceChunkIds, 2 * 2 + 20, 2 * 2, false},
      {ChunkRanges, 3 * 16 + 200, 4 * 16, false},  // record 0 unused
      {CollidedEdges, 100 / 8 + 32, 13, false},
      {InsideVertices, 5 / 8 + 30, 1, false},
      {ViewFaceNormals, C * 12 + 65536, 2 * 12, true},
      {ViewVertexNormals, C * 12 + 65536, 5 * 12, true},
      {ScreenVertices, C * 12 + 65536, 5 * 12, true},
  };
  static_assert(std::size(cases) == kStoreArrays);
  for (const auto& k : cases) {
    const StoreArrayInfo& info = store_array(k.array);
    EXPECT_EQ(info.block_bytes(c), k.block) << int(k.array);
    EXPECT_EQ(info.used_bytes(c), k.used) << int(k.array);
    if (k.allocated) EXPECT_GE(block_capacity(info.data(s)), k.block) << int(k.array);
    else EXPECT_EQ(info.data(s), nullptr) << int(k.array);
  }
  // A block installed through the table is the store's own.
  uint8_t* ids = alloc_array<uint8_t>(store_array(FaceChunkIds).block_bytes(c));
  store_array(FaceChunkIds).set(s, ids);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(s.faceChunkIds), ids);
}

TEST(MeshStore, BaseOnlyLeavesDerivedArraysAndKeepBaseKeepsTheMesh) {
  MeshStore s;
  make_square(s);
  Vec3* normals = s.vertexNormals;
  // Attached by hand so that the KeepBase release below has an extra array to free.
  s.faceChunkIds = alloc_array<uint16_t>(2 * 2 + 20);
  release_block(s.vertices);
  release_block(s.faces);
  // The pointers are cleared so that the store does not go on holding freed blocks when it
  // allocates again.
  s.vertices = nullptr;
  s.faces = nullptr;
  ASSERT_TRUE(mesh_allocation(s, AllocMode::BaseOnly));
  // An unchanged address shows that BaseOnly did not reallocate the derived arrays.
  EXPECT_EQ(s.vertexNormals, normals);

  s.faces[0] = {0, 1, 2};
  s.faces[1] = {0, 2, 3};
  mesh_release(s, ReleaseMode::KeepBase);
  EXPECT_NE(s.vertices, nullptr);
  EXPECT_NE(s.faces, nullptr);
  EXPECT_EQ(s.vertexCount, 5u);
  EXPECT_EQ(s.faceCount, 2u);
  EXPECT_EQ(s.faceChunkIds, nullptr);
  EXPECT_EQ(s.vertexNormals, nullptr);
  ASSERT_TRUE(mesh_allocation(s, AllocMode::DerivedOnly));
  EXPECT_NE(s.texelCoords, nullptr);
  EXPECT_STREQ(validate(s), "");
}

TEST(MeshStore, RenewReleasesFirstAndFailureLeavesAConsistentStore) {
  MeshStore s;
  make_square(s);
  s.collidedEdges = alloc_array<uint8_t>(64);
  // 40000 exceeds the minimum of 30000, so the capacity must follow the count.
  s.vertexCount = 40000;
  s.faceCount = 10;
  ASSERT_TRUE(mesh_allocation(s, AllocMode::Renew));
  EXPECT_EQ(s.vertexCapacity, 40000u);
  EXPECT_EQ(s.collidedEdges, nullptr);  // the full release clears the result sets
  EXPECT_EQ(s.vertices[0].x, 0.0f);     // fresh, zero-filled

  RecordingReporter rec;
  s.reporter = &rec;
  // Makes the first, second and sixth allocation fail in turn, so Renew is interrupted at
  // different depths.
  for (long k : {0L, 1L, 5L}) {
    AllocationFailure guard(k);
    // The counts are set again on each pass so that every attempt asks for the same mesh.
    s.vertexCount = 5;
    s.faceCount = 2;
    EXPECT_FALSE(mesh_allocation(s, AllocMode::Renew));
    EXPECT_STREQ(validate(s), "") << k;
  }
  // One message box per failed attempt, not one per array.
  EXPECT_EQ(rec.boxes, (std::vector<std::string>(3, "Memory fail.")));
}

// Each rule of the checks on a store broken one at a time: the first level that holds the
// store to it reports it, the levels below do not.
TEST(MeshStore, TheChecksFindEachBrokenRuleAtTheirLevel) {
  const struct {
    const char* what;
    std::function<void(MeshStore&)> breakIt;
    StoreRules level;
  } cases[] = {
      {"a face index at the vertex count", [](MeshStore& s) { s.faces[1].c = 5; }, StoreRules::Base},
      {"more vertices than room", [](MeshStore& s) { s.vertexCount = kMinimumCapacity + 1; }, StoreRules::Base},
      {"an edge past the vertices", [](MeshStore& s) { s.edges[0] = {1, 7}, s.edgeCount = 1; }, StoreRules::Whole},
      {"an edge count without edges", [](MeshStore& s) { release_block(s.edges), s.edges = nullptr, s.edgeCount = 2; },
       StoreRules::Whole},
      {"a chunk id past the chunks", [](MeshStore& s) { s.faceChunkIds[1] = 2; }, StoreRules::Whole},
      {"a dead face", [](MeshStore& s) { s.faces[1] = {0, 2, 2}; }, StoreRules::Refreshed},
      {"an unused vertex", [](MeshStore& s) { s.vertexCount = 5; }, StoreRules::Refreshed},
      {"faces out of chunk order", [](MeshStore& s) { s.chunkCount = 2, s.faceChunkIds[0] = 2; }, StoreRules::Refreshed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MeshStore s;
    make_square(s);
    s.vertexCount = 4;  // the square without its loose vertex: a refreshed store
    s.chunkCount = 1;
    s.faceChunkIds = alloc_array<uint16_t>(2, kFaceChunkIdsSlack);
    s.faceChunkIds[0] = s.faceChunkIds[1] = 1;
    ASSERT_STREQ(validate_refreshed(s), "");
    c.breakIt(s);
    EXPECT_EQ(*validate_base(s) != 0, c.level == StoreRules::Base);
    EXPECT_EQ(*validate(s) != 0, c.level != StoreRules::Refreshed);
    EXPECT_STRNE(validate_refreshed(s), "");
  }
}

#if TORVANE_CHECKS
void check_faces_past_the_vertices() {
  MeshStore s;
  make_square(s);
  s.faces[1].c = 5;
  check_store(s, StoreRules::Base, "after the test's edit");
}

// In checked builds a store handed on broken ends the process, naming the rule and the place.
TEST(MeshStoreDeathTest, ABrokenRuleEndsACheckedBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(check_faces_past_the_vertices(), "after the test's edit: face index not below vertexCount");
}
#endif

// Needs no mesh: result sets are released independently of the base and derived arrays.
TEST(MeshStore, ClearResultSets) {
  MeshStore s;
  s.collidedEdges = alloc_array<uint8_t>(64);
  s.insideVertices = alloc_array<uint8_t>(64);
  s.collidedEdgeCount = 3;
  s.insideVertexCount = 2;
  clear_result_sets(s);
  EXPECT_EQ(s.collidedEdges, nullptr);
  EXPECT_EQ(s.insideVertices, nullptr);
  EXPECT_EQ(s.collidedEdgeCount, 0u);
}

}  // namespace
}  // namespace tv
