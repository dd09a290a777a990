// The next-mesh editing: knob values, the edit of the selected part's screen vertices, the
// placement of the parts, and the lattice applied to a part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/memory.h"
#include "objects/lattice.h"
#include "objects/next_mesh.h"
#include "objects/object_rig.h"
#include "support/sine_table.h"

namespace tv {
namespace {

struct NextMeshTest : ::testing::Test {
  test::ObjectRig p;
  RecordingReporter reporter;
  std::vector<Vec3> original;

  void SetUp() override {
    p.sine = support::sine_table();
    prepare_lattice(p.lattice);
    p.mesh.reporter = &reporter;
    p.layout.viewHalfWidth = 300;
    p.layout.viewHalfHeight = 200;
    p.view.zoomScale = 100.0f;
    p.view.rotationMatrix = mat3_rotation_from_angles(p.sine, 0, 0, 0);
  }
  // `n` screen vertices (view space) on a box around `centre`, plus a next mesh of `next` of them.
  void make_points(uint32_t n, Vec3 centre, uint32_t next = 0) {
    MeshStore& m = p.mesh;
    mesh_release(m, ReleaseMode::All);
    m.vertexCount = n;
    m.faceCount = 1;
    ASSERT_TRUE(mesh_allocation(m, AllocMode::All));
    for (uint32_t i = 0; i < n; ++i)
      m.screenVertices[i] = {centre.x + 40.0f * std::sin(1.3f * i), centre.y + 30.0f * std::cos(0.7f * i),
                             centre.z + 20.0f * std::sin(2.1f * i)};
    original.assign(m.screenVertices, m.screenVertices + n);
    p.editor.nextMeshVertexCount = next;
  }
  void mode(NextMeshMode m) { p.table[Id::NextMEdit].current = uint8_t(m); }
  Vec3 at(uint32_t i) const { return p.mesh.screenVertices[i]; }
};

TEST_F(NextMeshTest, KnobValuesFromTheirPositions) {
  NextMeshControls c = kNextMeshDefaults;
  KnobValues k = knob_values(c);
  EXPECT_EQ(k.angleB, 0u);
  EXPECT_EQ(k.angleC, 0u);
  EXPECT_EQ(k.scale.x, 1.0f);
  EXPECT_EQ(k.placement.x, 0.0f);
  // Knob 4 one pixel left of its default: the borrow makes the y angle 255 too.
  c[knob::K4x] = 389, c[knob::K4y] = 20;
  k = knob_values(c);
  EXPECT_EQ(k.angleB, 255u);
  EXPECT_EQ(k.angleC, 255u);
  c[knob::K4x] = 392, c[knob::K4y] = 17;
  k = knob_values(c);
  EXPECT_EQ(k.angleB, 2u);
  EXPECT_EQ(k.angleC, 253u);
  // Knob 3 100 pixels down scales all axes by 1.5; knob 5 adds to x and y only.
  c = kNextMeshDefaults;
  c[knob::K3y] = 300, c[knob::K5x] = 232;
  k = knob_values(c);
  EXPECT_NEAR(k.scale.x, 1.6f, 1e-3f);
  EXPECT_NEAR(k.scale.y, 1.5f, 1e-3f);
  EXPECT_NEAR(k.scale.z, 1.5f, 1e-3f);
  // Knobs 1 and 2 place in view pixels, twice their movement; knob 2 above its default is negative.
  c[knob::K1x] = 210, c[knob::K1y] = 195, c[knob::K2y] = 190;
  k = knob_values(c);
  EXPECT_EQ(k.placement.x, 20.0f);
  EXPECT_EQ(k.placement.y, -10.0f);
  EXPECT_EQ(k.placement.z, -20.0f);
}

TEST_F(NextMeshTest, DefaultKnobsAndAMissingNextMeshLeaveThePartWhereItWas) {
  make_points(50, {10, -20, 5}, 0);
  for (NextMeshMode m : {NextMeshMode::NextObject, NextMeshMode::Whole}) {
    mode(m);
    next_mesh_edit(next_mesh_parts(p), edit_modes(p.table));
  }
  // Nx.o had no next mesh; whol at the defaults only goes through the zoom and its estimate.
  for (uint32_t i = 0; i < 50; ++i) {
    EXPECT_NEAR(at(i).x, original[i].x, 0.05f);
    EXPECT_NEAR(at(i).y, original[i].y, 0.05f);
    EXPECT_NEAR(at(i).z, original[i].z, 0.05f);
  }
}

TEST_F(NextMeshTest, WholeWithKnobThreeDownScalesAboutTheObjectsCentre) {
  make_points(60, {10, -20, 5});
  mode(NextMeshMode::Whole);
  p.pointer.nextMeshControls[knob::K3y] = 300;
  next_mesh_edit(next_mesh_parts(p), edit_modes(p.table));
  Vec3 lo0{1e9, 1e9, 1e9}, hi0{-1e9, -1e9, -1e9}, lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
  for (uint32_t i = 0; i < 60; ++i) {
    lo0 = {std::min(lo0.x, original[i].x), std::min(lo0.y, original[i].y), std::min(lo0.z, original[i].z)};
    hi0 = {std::max(hi0.x, original[i].x), std::max(hi0.y, original[i].y), std::max(hi0.z, original[i].z)};
    lo = {std::min(lo.x, at(i).x), std::min(lo.y, at(i).y), std::min(lo.z, at(i).z)};
    hi = {std::max(hi.x, at(i).x), std::max(hi.y, at(i).y), std::max(hi.z, at(i).z)};
  }
  EXPECT_NEAR((hi.x - lo.x) / (hi0.x - lo0.x), 1.5f, 0.01f);
  EXPECT_NEAR((hi.y - lo.y) / (hi0.y - lo0.y), 1.5f, 0.01f);
  EXPECT_NEAR((hi.z - lo.z) / (hi0.z - lo0.z), 1.5f, 0.01f);
  EXPECT_NEAR((hi.x + lo.x) / 2, (hi0.x + lo0.x) / 2, 0.05f);
  EXPECT_NEAR((hi.y + lo.y) / 2, (hi0.y + lo0.y) / 2, 0.05f);
}

TEST_F(NextMeshTest, TheNextMeshAloneIsTurnedAndTheProfileIndexStaysInItsArray) {
  make_points(40, {0, 0, 0}, 10);
  mode(NextMeshMode::NextObject);
  // Knob 4 a quarter turn in x: the part turns about y, so its x extent becomes its z extent.
  p.pointer.nextMeshControls[knob::K4x] = 390 + 64;
  next_mesh_edit(next_mesh_parts(p), edit_modes(p.table));
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(at(i).x, original[i].x);  // not part of the next mesh
  bool turned = false;
  for (uint32_t i = 30; i < 40; ++i) turned = turned || std::fabs(at(i).x - original[i].x) > 5;
  EXPECT_TRUE(turned);

  // A part wider than the profile: points left of x = -1 zoom units read its first sample.
  make_points(3, {0, 0, 0});
  mode(NextMeshMode::Whole);
  p.pointer.nextMeshControls = kNextMeshDefaults;
  p.shared.profile.fill({0, 0, 0});
  p.shared.profile[0].y = 0.5f;
  p.mesh.screenVertices[0] = {-500, 0, 0};
  p.mesh.screenVertices[1] = {500, 0, 0};
  p.mesh.screenVertices[2] = {0, 0, 0};
  next_mesh_edit(next_mesh_parts(p), edit_modes(p.table));
  EXPECT_NEAR(at(0).y, 1.5f * p.view.zoomScale, 0.5f);  // 3 * profile[0].y zoom units
  EXPECT_NEAR(at(1).y, 0.0f, 1e-3f);
  EXPECT_NEAR(at(2).y, 0.0f, 1e-3f);
}

TEST_F(NextMeshTest, TheLatticeOnAPartLeavesItInPlaceAtRest) {
  for (LatticeMode ffd : {LatticeMode::Volume, LatticeMode::Patch}) {
    make_points(30, {50, 60, -70}, 12);
    mode(NextMeshMode::NextObject);
    p.table[Id::Ffd].current = uint8_t(ffd);
    next_mesh_edit(next_mesh_parts(p), edit_modes(p.table));
    for (uint32_t i = 18; i < 30; ++i) {
      ASSERT_NEAR(at(i).x, original[i].x, 0.1f) << int(ffd);
      ASSERT_NEAR(at(i).y, original[i].y, 0.1f);
      ASSERT_NEAR(at(i).z, original[i].z, 1e-3f);
    }
    // The lattice was placed over the part: scale its half extent, offset its centre.
    EXPECT_GT(p.lattice.scale, 30.0f);
    EXPECT_LE(p.lattice.scale, 40.0f);
    EXPECT_NEAR(p.lattice.offset.x, 50.0f, 5.0f);
    EXPECT_NEAR(p.lattice.offset.z, -70.0f, 5.0f);
    mesh_release(p.mesh, ReleaseMode::All);
  }
}

TEST_F(NextMeshTest, PlacePartsCentresAndPlacesTheNextMesh) {
  make_points(20, {0, 0, 0}, 5);
  p.pointer.nextMeshControls[knob::K1x] = 210;  // +20 view pixels in x
  p.pointer.nextMeshControls[knob::K2y] = 203;  // +6 in depth
  place_parts(next_mesh_parts(p), edit_modes(p.table));
  for (uint32_t i = 0; i < 15; ++i) {
    EXPECT_EQ(at(i).x, original[i].x + 300);
    EXPECT_EQ(at(i).y, original[i].y + 200);
    EXPECT_EQ(at(i).z, original[i].z);
  }
  for (uint32_t i = 15; i < 20; ++i) {
    EXPECT_EQ(at(i).x, original[i].x + 320);
    EXPECT_EQ(at(i).y, original[i].y + 200);
    EXPECT_EQ(at(i).z, original[i].z + 6);
  }
}

// Two chunks of two faces each; chunk 2 shares no vertex with chunk 1.
struct ChunkPlacement : NextMeshTest {
  void SetUp() override {
    NextMeshTest::SetUp();
    make_points(8, {0, 0, 0});
    MeshStore& m = p.mesh;
    m.faceCount = 4;
    const Face f[4] = {{0, 1, 2}, {1, 2, 3}, {4, 5, 6}, {5, 6, 7}};
    std::copy(f, f + 4, m.faces);
    m.faceChunkIds = alloc_array<uint16_t>(4, 200);
    ASSERT_NE(m.faceChunkIds, nullptr);
    const uint16_t ids[4] = {1, 1, 2, 2};
    std::copy(ids, ids + 4, m.faceChunkIds);
    m.chunkCount = 2;
    m.editParticle = 2;
    mode(NextMeshMode::Chunk);
    p.pointer.nextMeshControls[knob::K1y] = 190;  // -20 view pixels in y
  }
};

TEST_F(ChunkPlacement, ThePickedChunkMovesOncePerVertex) {
  place_parts(next_mesh_parts(p), edit_modes(p.table));
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(at(i).x, original[i].x + 300) << i;
    EXPECT_EQ(at(i).y, original[i].y + 200 - (i >= 4 ? 20 : 0)) << i;  // shared vertices 5, 6 too
  }
  EXPECT_TRUE(reporter.boxes.empty());
}

TEST_F(ChunkPlacement, AFailedMarkBlockMovesNothingOfTheChunk) {
  {
    AllocationFailure fail(0);
    place_parts(next_mesh_parts(p), edit_modes(p.table));
  }
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(at(i).y, original[i].y + 200) << i;
  ASSERT_EQ(reporter.boxes.size(), 1u);
  EXPECT_EQ(reporter.boxes[0], "Memory fail.");
}

}  // namespace
}  // namespace tv
