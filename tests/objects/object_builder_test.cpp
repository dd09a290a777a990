// build_current_object through the three catalogue options, with their refreshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/three_ds.h"
#include "objects/object_builder.h"
#include "objects/object_rig.h"

namespace tv {
namespace {

// Runs whole builds and checks the finished store: option 0 reads the installed file image, 1
// gives the heart and 2 the tetrahedron. A test installs an image if it needs one, calls select to
// choose the option and plant stale state, builds, and then looks for that state to be gone and
// the mesh to be valid and fitted. An unreadable image is expected to end as an empty but valid
// mesh.
constexpr float kEstimate = 1.5f / 4096;

// The extra byte gives even an empty file a block of its own, which the pointer check at the end
// of FileImages relies on; the installed size leaves that byte out.
void set_image(test::ObjectRig& p, const std::string& bytes) {
  auto* block = alloc_array<uint8_t>(bytes.size() + 1);
  std::memcpy(block, bytes.data(), bytes.size());
  p.editor.objectFileImage.install(block, bytes.size());
}

std::string cube_3ds() {
  MeshStore s;
  // The counts are set first because the allocation takes its sizes from them.
  s.vertexCount = 8;
  s.faceCount = 12;
  EXPECT_TRUE(mesh_allocation(s, AllocMode::BaseOnly));
  // The bits of i choose the corner of an 8 by 4 by 2 box: i = 5 gives (8, 0, 2). It is neither
  // centred nor of unit size, so the build has to fit it.
  for (uint32_t i = 0; i < 8; ++i) s.vertices[i] = {float(i & 1) * 8, float(i >> 1 & 1) * 4, float(i >> 2) * 2};
  const Face f[12] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  std::memcpy(s.faces, f, sizeof f);
  ByteBlock b = build_3ds(s);
  // The size is passed along because the binary data may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(b.data), b.size);
}

// Being inside is not enough: the largest coordinate must also reach 1, or a mesh shrunk too far
// would pass. An empty mesh has no extent and skips that part.
void expect_in_unit_cube(const MeshStore& s) {
  float largest = 0;
  for (uint32_t i = 0; i < s.vertexCount; ++i)
    for (float c : {s.vertices[i].x, s.vertices[i].y, s.vertices[i].z}) {
      ASSERT_LE(std::fabs(c), 1 + 4 * kEstimate);
      largest = std::max(largest, std::fabs(c));
    }
  if (s.vertexCount) {
    EXPECT_NEAR(largest, 1.0f, 4 * kEstimate);
  }
}

// Call this before every build, repeated ones too; otherwise expect_fresh could pass on values
// that were never set.
void select(test::ObjectRig& p, uint8_t option) {
  p.table[Id::CurObject].current = option;
  // Leftovers of an earlier object that every build clears.
  p.editor.nextMeshVertexCount = 5;
  p.editor.nextMeshFaceCount = 6;
  p.table[Id::MarkInVr].current = 1;
  p.table[Id::MaCollEd].current = 1;
}

void expect_fresh(const test::ObjectRig& p) {
  EXPECT_STREQ(validate(p.mesh), "");
  EXPECT_EQ(p.editor.nextMeshVertexCount, 0u);
  EXPECT_EQ(p.editor.nextMeshFaceCount, 0u);
  EXPECT_EQ(p.table.option(Id::MarkInVr), 0);
  EXPECT_EQ(p.table.option(Id::MaCollEd), 0);
  EXPECT_EQ(p.mesh.collidedEdges, nullptr);
}

TEST(BuildCurrentObject, Tetrahedron) {
  test::ObjectRig p;
  select(p, 2);
  build_current_object(object_parts(p));
  expect_fresh(p);
  EXPECT_EQ(p.mesh.vertexCount, 4u);
  EXPECT_EQ(p.mesh.faceCount, 4u);
  // Four triangles have 12 sides, and each edge joins two of them, which leaves 6.
  EXPECT_EQ(p.mesh.edgeCount, 6u);
  EXPECT_EQ(p.mesh.chunkCount, 1u);
  expect_in_unit_cube(p.mesh);
}

TEST(BuildCurrentObject, HeartThenTetrahedronInItsArrays) {
  test::ObjectRig p;
  select(p, 1);
  build_current_object(object_parts(p));
  expect_fresh(p);
  EXPECT_GT(p.mesh.faceCount, 43000u);
  EXPECT_TRUE(p.mesh.derived_ready());
  expect_in_unit_cube(p.mesh);
  // The store still holds the heart, so its large counts and derived data must give way to those
  // of the small object.
  select(p, 2);
  build_current_object(object_parts(p));
  EXPECT_EQ(p.mesh.vertexCount, 4u);
  expect_fresh(p);
}

TEST(BuildCurrentObject, FileImages) {
  struct Case {
    const char* what;
    std::string image;
    uint32_t vertices, faces;
  };
  const Case cases[] = {
      {"3DS cube", cube_3ds(), 8, 12},
      {"ASC triangle", "Tri-mesh, Vertices: 3 Faces: 1\nVertex list:\nVertex 0: X: 0 Y: 0 Z: 0\n"
                       "Vertex 1: X: 4 Y: 0 Z: 0\nVertex 2: X: 0 Y: 2 Z: 0\nFace list:\nFace 0: A:0 B:1 C:2\n", 3, 1},
      {"not an object", std::string("\x4D\x4D garbage", 10), 0, 0},
      {"empty file", "", 0, 0},
  };
  // An image kept after the read builds the object again; one let go is gone once it was read.
  for (const Case& c : cases)
    for (bool keep : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (keep ? ", kept" : ", let go"));
      test::ObjectRig p;
      set_image(p, c.image);
      p.editor.objectFileImage.keepAfterRead = keep;
      // An image that is let go can be built only once, as its bytes are gone afterwards.
      for (int build = 0; build < (keep ? 2 : 1); ++build) {
        select(p, 0);
        build_current_object(object_parts(p));
        expect_fresh(p);
        EXPECT_EQ(p.mesh.vertexCount, c.vertices);
        EXPECT_EQ(p.mesh.faceCount, c.faces);
        expect_in_unit_cube(p.mesh);
      }
      EXPECT_EQ(p.editor.objectFileImage.bytes != nullptr, keep);
    }
}

TEST(BuildCurrentObject, BundledSample) {
  std::FILE* f = std::fopen(TV_SAMPLES "/knot.3ds", "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  test::ObjectRig p;
  set_image(p, bytes);
  select(p, 0);
  build_current_object(object_parts(p));
  expect_fresh(p);
  EXPECT_EQ(p.mesh.faceCount, 14400u);
  // 7,200 - 21,600 + 14,400 = 0, the Euler number of a closed surface with one handle, such as a
  // knotted tube.
  EXPECT_EQ(p.mesh.vertexCount, 7200u);
  EXPECT_EQ(p.mesh.edgeCount, 21600u);  // closed: every edge shared by two faces
  EXPECT_EQ(p.mesh.chunkCount, 1u);
  expect_in_unit_cube(p.mesh);
}

}  // namespace
}  // namespace tv
