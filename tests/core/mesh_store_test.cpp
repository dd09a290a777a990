/*
 * Checks how a mesh store gains and loses its arrays under the different allocation and release
 * modes, including when memory runs out. Callers set the vertex and face counts first,
 * mesh_allocation sizes the arrays from them, and validate then confirms that counts, capacities
 * and pointers agree. Most tests start from the same small square and change one part of its life
 * cycle.
 */
#include "core/mesh_store.h"

#include <gtest/gtest.h>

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
