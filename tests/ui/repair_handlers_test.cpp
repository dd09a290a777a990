// The commands of the edge passes, inside vertices, displacement and triangulation through the
// dispatcher: what each leaves in the store, its messages, and its memory paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/parallel.h"
#include "core/worker_pool.h"
#include "mesh/cracks.h"
#include "mesh/edges.h"
#include "mesh/refresh.h"
#include "ui/dispatch.h"
#include "ui/statistics.h"
#include "ui_fixture.h"
#include "support/sine_table.h"

namespace tv::test {
namespace {

struct RepairHandlers : UiProgram {
  void SetUp() override {
    UiProgram::SetUp();
    program.sine = support::sine_table();
    program.processorCount = 4;
  }
  void use(Id id) {
    advance_option(program.table[id]);
    program.table.pendingId = uint16_t(id);
    dispatch(program);
  }
  // A closed box (outward winding) from the 8 corners at centre c, half sizes h.
  static void add_box(std::vector<Vec3>& v, std::vector<Face>& f, Vec3 c, Vec3 h) {
    const uint32_t b = uint32_t(v.size());
    for (int i = 0; i < 8; ++i)
      v.push_back({c.x + (i & 1 ? h.x : -h.x), c.y + (i & 2 ? h.y : -h.y), c.z + (i & 4 ? h.z : -h.z)});
    const uint32_t q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& s : q) f.push_back({b + s[0], b + s[1], b + s[2]}), f.push_back({b + s[0], b + s[2], b + s[3]});
  }
  // Two boxes, the second one pushed half way into the first, then fully refreshed. With
  // `far`, a triangle far away makes the boxes small in the fitted object, so that the 1,452
  // views of "Mark in vr" draw few pixels.
  void make_two_boxes(bool far = false) {
    std::vector<Vec3> v;
    std::vector<Face> f;
    add_box(v, f, {0, 0, 0}, {1, 1, 1});
    add_box(v, f, {1.0f, 0.13f, -0.11f}, {0.5f, 0.31f, 0.27f});
    if (far) {
      v.push_back({12, 0, 0}), v.push_back({12.1f, 0, 0}), v.push_back({12, 0.1f, 0.05f});
      f.push_back({16, 17, 18});
    }
    MeshStore& m = program.mesh;
    m.vertexCount = uint32_t(v.size()), m.faceCount = uint32_t(f.size());
    ASSERT_TRUE(mesh_allocation(m, AllocMode::All));
    std::copy(v.begin(), v.end(), m.vertices);
    std::copy(f.begin(), f.end(), m.faces);
    full_refresh(m, TextureMapping{});
    ASSERT_EQ(m.faceCount, far ? 25u : 24u);
    reporter.messages.clear();
  }
  float max_abs_y() const {
    float y = 0;
    for (uint32_t v = 0; v < program.mesh.vertexCount; ++v) y = std::max(y, std::fabs(program.mesh.vertices[v].y));
    return y;
  }
  uint32_t count_x_in(float lo, float hi) const {
    uint32_t n = 0;
    for (uint32_t v = 0; v < program.mesh.vertexCount; ++v) n += program.mesh.vertices[v].x > lo && program.mesh.vertices[v].x < hi;
    return n;
  }
  bool shows(const char* label) {
    for (const StatisticsPair& p : statistics_pairs(program.mesh))
      if (std::string(p.label) == label) return true;
    return false;
  }
};

// Asks for the stop on the listener's call `stopAt`.
struct StopAt {
  uint32_t stopAt = 0, calls = 0;
};
void stop_at(Progress& p, void* context) {
  StopAt& s = *static_cast<StopAt*>(context);
  if (++s.calls == s.stopAt) p.cancel();
}

TEST_F(RepairHandlers, ACancelledPassLeavesObjectHistoryAndResultSetsAsTheyWere) {
  // Worker 0 runs here, so the listener hears the view passes while they go.
  WorkerPool pool(kPoolThreads);
  UseWorkerPool workers(pool);
  make_two_boxes(true);
  program.undo.enabled = true;
  MeshStore& m = program.mesh;
  use(Id::MarkCollidedEdges);
  use(Id::MarkInsideVertices);
  ASSERT_NE(m.insideVertices, nullptr);
  use(Id::MarkInsideVertices);  // off again: the set stays until a marking replaces it
  const std::vector<Vec3> vertices(m.vertices, m.vertices + m.vertexCount);
  const std::vector<Face> faces(m.faces, m.faces + m.faceCount);
  const std::vector<uint8_t> collided(m.collidedEdges, m.collidedEdges + collided_edges_bytes(m.edgeCount));
  const uint8_t* insideSet = m.insideVertices;
  const size_t steps = program.undo.done.size();
  struct Pressed {
    Id id;
    const char* note;
  };
  for (const Pressed& pressed : {Pressed{Id::RemoveInsideFaces, "Rm ins fac cancelled: object unchanged"},
                                 Pressed{Id::MarkInsideVertices, "Mark in vr cancelled: object unchanged"},
                                 Pressed{Id::RayCastShadows, "Ray shdows cancelled: object unchanged"}}) {
    // At the pass's first check, and (for the marking, whose views are shared out in fixed
    // parts, worker 0's here) after its first view. Where the other passes stop makes no
    // difference here: the passes' own tests stop them halfway.
    for (const uint32_t stop : {1u, 2u}) {
      if (pressed.id != Id::MarkInsideVertices && stop > 1) continue;
      SCOPED_TRACE(std::string(program.table[pressed.id].text()) + " at check " + std::to_string(stop));
      const uint8_t option = program.table[pressed.id].current;
      StopAt at{stop};
      program.progress.listen(stop_at, &at);
      use(pressed.id);
      ASSERT_GE(at.calls, stop);
      EXPECT_EQ(program.notes.text, pressed.note);
      EXPECT_EQ(program.table[pressed.id].current, option);  // as before the press
      ASSERT_EQ(m.vertexCount, vertices.size());
      ASSERT_EQ(m.faceCount, faces.size());
      EXPECT_EQ(std::memcmp(m.vertices, vertices.data(), vertices.size() * sizeof(Vec3)), 0);
      EXPECT_EQ(std::memcmp(m.faces, faces.data(), faces.size() * sizeof(Face)), 0);
      ASSERT_NE(m.collidedEdges, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(m.collidedEdges, m.collidedEdges + collided.size()), collided);
      EXPECT_EQ(m.insideVertices, insideSet);
      EXPECT_EQ(program.undo.done.size(), steps);
      EXPECT_FALSE(program.undo.capturing);
    }
  }
  // Not stopped, the same press changes the object and becomes a step.
  program.progress.listen(nullptr, nullptr);
  use(Id::RemoveInsideFaces);
  EXPECT_LT(m.faceCount, faces.size());
  EXPECT_EQ(program.undo.done.size(), steps + 1);
}

TEST_F(RepairHandlers, CollidedEdgesInsideVerticesAndTheRemovalAroundThem) {
  make_two_boxes(true);
  MeshStore& m = program.mesh;
  use(Id::MarkCollidedEdges);
  ASSERT_NE(m.collidedEdges, nullptr);
  // The second box's four edges along x, the diagonals of its four sides along x, and the
  // diagonal of the first box's side at x = 1, which runs through the second box.
  EXPECT_EQ(m.collidedEdgeCount, 9u);
  EXPECT_TRUE(shows("Collided edges:"));
  use(Id::MarkInsideVertices);
  ASSERT_NE(m.insideVertices, nullptr);
  EXPECT_EQ(m.insideVertexCount, 4u);  // the second box's corners inside the first
  EXPECT_TRUE(shows("Inside vertices number:"));
  EXPECT_EQ(reporter.messages, (std::vector<std::string>{"Collided edges detecting ..", "", "Mark inside vertices ..", ""}));

  use(Id::RemoveInsideVertexFaces);
  // Faces at a buried corner go until the first of them with a collided side, and the
  // result sets are gone.
  EXPECT_LT(m.faceCount, 25u);
  EXPECT_EQ(m.collidedEdges, nullptr);
  EXPECT_EQ(m.insideVertices, nullptr);
  EXPECT_TRUE(program.table.is(Id::MarkCollidedEdges, "off "));
  EXPECT_TRUE(program.table.is(Id::MarkInsideVertices, "off "));
  EXPECT_STREQ(validate(m), "");
  EXPECT_EQ(m.edgeCount, 0u + extract_edges(m));  // prepare left the edges current
}

TEST_F(RepairHandlers, SmoothingPullsTheBuriedEndsBackAndRefreshes) {
  make_two_boxes();
  MeshStore& m = program.mesh;
  // Fitted, the boxes span x -1 .. 1.5 scaled by 0.8 about 0.25: the first box's side at
  // x = 1 is at 0.6, the second box's buried corners (x = 0.5) at 0.2.
  EXPECT_EQ(count_x_in(0.19f, 0.21f), 4u);
  use(Id::SmoothInsideEdges);
  EXPECT_EQ(reporter.messages.front(), "Smooth inside edges..");
  EXPECT_EQ(reporter.messages.back(), "");
  // Each buried corner now lies just behind the side it was under: 0.008889 along an edge
  // from the side, that is less than 0.0089 x 0.8 inside it after the refit.
  EXPECT_EQ(count_x_in(0.19f, 0.21f), 0u);
  EXPECT_EQ(count_x_in(0.6f - 0.0075f, 0.6f), 4u);
  EXPECT_STREQ(validate(m), "");
  EXPECT_EQ(m.edgeCount, 36u);  // prepare extracted the edges again
}

// Smoothing moves vertices along the edges the sets name, so the sets stay for the commands
// that take both ("Tes TIV IE", "Rm TIV NIE"); other changes of the geometry clear them.
TEST_F(RepairHandlers, SmoothingKeepsTheResultSetsItWorksOn) {
  make_two_boxes();
  MeshStore& m = program.mesh;
  use(Id::MarkCollidedEdges);
  use(Id::MarkInsideVertices);
  ASSERT_NE(m.collidedEdges, nullptr);
  ASSERT_NE(m.insideVertices, nullptr);
  const uint32_t collided = m.collidedEdgeCount, inside = m.insideVertexCount;
  use(Id::SmoothInsideEdges);
  EXPECT_EQ(count_x_in(0.19f, 0.21f), 0u);  // the buried corners moved
  ASSERT_NE(m.collidedEdges, nullptr);
  ASSERT_NE(m.insideVertices, nullptr);
  EXPECT_EQ(m.collidedEdgeCount, collided);
  EXPECT_EQ(m.insideVertexCount, inside);
  EXPECT_TRUE(program.table.on(Id::MarkCollidedEdges));
  EXPECT_TRUE(program.table.on(Id::MarkInsideVertices));
}

TEST_F(RepairHandlers, TessellationAroundInsideVerticesNeedsBothSets) {
  make_two_boxes();
  MeshStore& m = program.mesh;
  use(Id::SplitAtInsideVertices);  // no sets: nothing happens
  EXPECT_EQ(m.faceCount, 24u);
  use(Id::MarkCollidedEdges);
  // The inside set as "Mark in vr" leaves it here (see the test above): the second box's four
  // corners buried in the first (at x = 0.2 when fitted) are inside.
  m.insideVertices = alloc_array<uint8_t>(m.vertexCount / 8 + 30);
  for (uint32_t v = 0; v < m.vertexCount; ++v)
    if (!(m.vertices[v].x > 0.19f && m.vertices[v].x < 0.21f)) bit_set(m.insideVertices, v);
  program.table[Id::MarkInsideVertices].current = 1;
  program.view.viewMatrix = {200, 0, 0, 0, 200, 0, 0, 0, 200};
  use(Id::SplitAtInsideVertices);
  EXPECT_GT(m.faceCount, 24u);
  EXPECT_EQ(m.collidedEdges, nullptr);
  EXPECT_EQ(m.insideVertices, nullptr);
  EXPECT_STREQ(validate(m), "");
}

TEST_F(RepairHandlers, TriangulationOfTheTetrahedron) {
  make_tetrahedron();
  program.view.viewMatrix = {150, 0, 0, 0, 150, 0, 0, 0, 150};
  // "Tes Wh/Tar" starts at "Whol" and "t&d wh|pos" at "whol".
  program.table.pendingId = uint16_t(Id::Triangulate);
  dispatch(program);
  MeshStore& m = program.mesh;
  EXPECT_EQ(m.faceCount, 16u);
  EXPECT_EQ(m.vertexCount, 10u);
  EXPECT_EQ(m.edgeCount, 24u);
  for (uint32_t e = 0; e < m.edgeCount; ++e) EXPECT_FALSE(bit_test(m.singleUseEdges, e));
  EXPECT_STREQ(validate(m), "");
}

TEST_F(RepairHandlers, TargetAreaTriangulationLeavesNoCrack) {
  make_tetrahedron();
  // Column 50 (x + y + z): the corner (1, 1, 1) at +150 from the middle, the other three at -50.
  program.view.viewMatrix = {50, 0, 0, 50, 150, 0, 50, 0, 150};  // column-major, as mat3_apply reads it
  // "Tes Wh/Tar" at "tesA": only the faces with every corner in the target area are split,
  // here the one face without the corner at +150; the crack removal that follows closes the
  // T-junctions along its edges.
  program.table[Id::TriangulateScope].current = 0;
  program.layout.targetAreaMin[0] = 0, program.layout.targetAreaMin[1] = 0;
  program.layout.targetAreaMax[0] = float(program.layout.viewHalfWidth + 100);
  program.layout.targetAreaMax[1] = float(program.layout.viewHeight);
  program.table.pendingId = uint16_t(Id::Triangulate);
  dispatch(program);
  MeshStore& m = program.mesh;
  EXPECT_EQ(m.vertexCount, 7u) << "one face's three edge midpoints";
  EXPECT_GT(m.faceCount, 7u) << "the split face's neighbours were split at the midpoints too";
  EXPECT_STREQ(validate(m), "");
  extract_edges(m);
  EXPECT_EQ(remove_cracks(m), 0u) << "a crack was left";
  for (uint32_t e = 0; e < m.edgeCount; ++e) EXPECT_FALSE(bit_test(m.singleUseEdges, e)) << e;
}

TEST_F(RepairHandlers, DisplacementWithABlackTargetMovesEveryVertex) {
  make_two_boxes();
  MeshStore& m = program.mesh;
  std::fill(program.images.texture.begin(), program.images.texture.end(), 0xFFFFFFu);
  const uint32_t edges = m.edgeCount;
  // The first box's corners at y = +-1 are at +-0.8 when fitted.
  const float before = max_abs_y();
  EXPECT_NEAR(before, 0.8f, 1e-3);
  program.table.pendingId = uint16_t(Id::Displace);  // target colour white: nothing moves
  dispatch(program);
  EXPECT_NEAR(max_abs_y(), before, 1e-3);  // only the refit's estimate
  use(Id::TargetColour);  // "blck"
  EXPECT_EQ(program.shared.targetColour, 0u);
  program.table.pendingId = uint16_t(Id::Displace);
  dispatch(program);
  // Every corner moved 765 / 5800 = 0.132 along its normal, a third of it or more along y:
  // the first box's corners stand out further in y than the refit takes back in x.
  EXPECT_GT(max_abs_y(), before + 0.01f);
  EXPECT_EQ(m.edgeCount, edges);
  EXPECT_EQ(reporter.messages.back(), "");
  EXPECT_NE(std::find(reporter.messages.begin(), reporter.messages.end(), "Making displacement .."), reporter.messages.end());
  EXPECT_STREQ(validate(m), "");
}

TEST_F(RepairHandlers, MemoryPaths) {
  make_two_boxes();
  MeshStore& m = program.mesh;
  const std::vector<Vec3> before(m.vertices, m.vertices + m.vertexCount);
  {
    // "Mark in vr": the depth image of a worker ends the program.
    AllocationFailure fail(0);
    advance_option(program.table[Id::MarkInsideVertices]);
    program.table.pendingId = uint16_t(Id::MarkInsideVertices);
    EXPECT_THROW(dispatch(program), FatalMemoryStop);
  }
  program.table.pendingId = 0;
  reporter.boxes.clear();
  {
    // ... its bit set shows the box and leaves no set.
    AllocationFailure fail(1);
    program.table.pendingId = uint16_t(Id::MarkInsideVertices);
    dispatch(program);
  }
  EXPECT_EQ(reporter.boxes, std::vector<std::string>{"Memory fail."});
  EXPECT_EQ(m.insideVertices, nullptr);
  EXPECT_FALSE(shows("Inside vertices number:"));
  reporter.boxes.clear();
  {
    // "Sm ins edg" without its new-position array moves nothing.
    AllocationFailure fail(0);
    program.table.pendingId = uint16_t(Id::SmoothInsideEdges);
    dispatch(program);
  }
  EXPECT_EQ(reporter.boxes.front(), "Memory fail.");
  EXPECT_STREQ(validate(m), "");
  reporter.boxes.clear();
  {
    // "do triang." without its record list changes nothing.
    AllocationFailure fail(0);
    program.table.pendingId = uint16_t(Id::Triangulate);
    dispatch(program);
  }
  EXPECT_EQ(reporter.boxes, std::vector<std::string>{"Memory fail."});
  EXPECT_EQ(m.faceCount, 24u);
  EXPECT_STREQ(validate(m), "");
}

}  // namespace
}  // namespace tv::test
