// The long pipe's editor through the window events and the handlers ("edit", the drag of a
// control point, "calc", "off"), the commands that wait while it is shown, and "Submit obj" and
// "DoDefNxNor" on a program with a next mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/memory.h"
#include "objects/lattice.h"
#include "objects/long_pipe.h"
#include "mesh/refresh.h"
#include "render/next_normals.h"
#include "render/pipe_editor.h"
#include "render/render_frame.h"
#include "ui/dispatch.h"
#include "ui/statistics.h"
#include "ui_fixture.h"
#include "support/sine_table.h"

namespace tv::test {
namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct Editors : UiProgram {
  void SetUp() override {
    UiProgram::SetUp();
    program.sine = support::sine_table();
    prepare_lattice(program.lattice);
    build_pipe_path(pipe_parts(program));  // start-up: s = 8 from the initial option
    program.view.zoomScale = float(program.layout.viewHeight) / 2.0f;
  }
  void use(Id id) {
    advance_option(program.table[id]);
    program.table.pendingId = uint16_t(id);
    dispatch(program);
  }
  // The editor frame as the frame driver draws it, on cleared buffers.
  PipeCurve frame() {
    const size_t n = size_t(viewWidth()) * program.layout.viewHeight;
    std::fill_n(program.buffers.renderView, n, 0u);
    std::fill_n(program.buffers.pick, n, -1);
    return draw_pipe_editor(frame_parts(program), pipe_parts(program));
  }
  const Vec3* screen() const { return program.editor.pipeScreenPoints.data(); }
  uint32_t pixel(int x, int y) const { return program.buffers.renderView[size_t(y) * viewWidth() + x]; }
  // True when a pixel within one of (x, y) has the colour.
  bool near(float x, float y, uint32_t colour) const {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (pixel(int(std::lround(x)) + dx, int(std::lround(y)) + dy) == colour) return true;
    return false;
  }
};

TEST_F(Editors, TheFirstEditShowsEightBezierSegments) {
  EXPECT_EQ(program.shared.pipeSegments, 8u);
  EXPECT_EQ(program.shared.pipeSteps, 12u);
  const Vec3 p0 = program.editor.controlPolygon[0];
  EXPECT_EQ(p0.x, 0.0f);  // P0 is not on the ring: it starts at the origin
  use(Id::LongPipe);
  ASSERT_TRUE(program.table.is(Id::LongPipe, "edit"));
  // Lines are dropped rather than clipped at the view's edge: keep the ring inside.
  program.view.zoomScale = float(program.layout.viewHeight) / 3.0f;
  const PipeCurve c = frame();
  EXPECT_EQ(c.shown, 96u);
  EXPECT_EQ(c.lastPoint, 24u);  // markers for points 0 .. 24: 25 of them, 24 lines between
  // The statistics show the curve under its own labels; the object keeps its counts.
  const std::vector<StatisticsPair> pairs = statistics_pairs(program);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_STREQ(pairs[0].label, "Pipe path samples:");
  EXPECT_EQ(pairs[0].value, 96u);
  EXPECT_STREQ(pairs[1].label, "Pipe control points:");
  EXPECT_EQ(pairs[1].value, 25u);
  EXPECT_EQ(program.mesh.vertexCount, 0u);
  EXPECT_EQ(program.mesh.faceCount, 0u);
  // Each of the 24 green lines passes its midpoint; a Bezier chain ends on its last control.
  for (uint32_t i = 0; i < 24; ++i)
    EXPECT_TRUE(near((screen()[i].x + screen()[i + 1].x) / 2, (screen()[i].y + screen()[i + 1].y) / 2, 0x0000FF00)) << i;
  const Vec3* samples = reinterpret_cast<const Vec3*>(program.buffers.generatorScratch);
  EXPECT_NEAR(samples[95].x, screen()[24].x, 0.1f);
  EXPECT_NEAR(samples[95].y, screen()[24].y, 0.1f);
  EXPECT_TRUE(near(samples[40].x, samples[40].y, 0x00FFFFFF));
  // 25 markers, each in the pick buffer under its number.
  std::vector<int> ids(30, 0);
  const size_t n = size_t(viewWidth()) * program.layout.viewHeight;
  for (size_t i = 0; i < n; ++i)
    if (program.buffers.pick[i] >= 0 && program.buffers.pick[i] < 30) ++ids[size_t(program.buffers.pick[i])];
  for (int i = 0; i < 30; ++i) EXPECT_EQ(ids[size_t(i)], i <= 24 ? 36 : 0) << i;
  // Points 25 on are not shown: no line runs from point 24 to 25.
  EXPECT_FALSE(near((screen()[24].x + screen()[25].x) / 2, (screen()[24].y + screen()[25].y) / 2, 0x0000FF00));
}

TEST_F(Editors, SplineAndSegmentCountsChangeWhatTheEditorShows) {
  use(Id::LongPipe);
  program.table[Id::PipeCurve].current = 1;  // "Bspl": read every frame
  PipeCurve c = frame();
  EXPECT_EQ(c.shown, 264u);  // 22 segments of 12
  EXPECT_EQ(statistics_pairs(program)[0].value, 288u);  // the chain's 24 segments of 12
  program.table[Id::PipeSegments].current = 3;
  use(Id::PipeSegments);  // wraps to " 2"
  EXPECT_EQ(program.shared.pipeSegments, 2u);
  program.table[Id::PipeCurve].current = 0;
  c = frame();
  EXPECT_EQ(c.lastPoint, 6u);  // 7 markers
  EXPECT_EQ(c.shown, 24u);
}

TEST_F(Editors, AMarkerNeedsFourPixelsOfRoomFromTheEdge) {
  use(Id::LongPipe);
  auto& p = program.editor.controlPolygon;
  const float zoom = program.view.zoomScale, hw = float(program.layout.viewHalfWidth), hh = float(program.layout.viewHalfHeight);
  for (int x : {3, 4}) {
    p[2] = {(float(x) - hw) / zoom, (100.0f - hh) / zoom, 0.0f};  // screen (x, 100), the view not turned
    frame();
    int lo = 1 << 30, hi = -1;
    for (int col = 0; col < 12; ++col)
      for (int row = 90; row < 110; ++row)
        if (program.buffers.pick[size_t(row) * viewWidth() + col] == 2) lo = std::min(lo, col), hi = std::max(hi, col);
    if (x == 3) {
      EXPECT_EQ(hi, -1);  // no marker, so it cannot be grabbed
    } else {
      EXPECT_EQ(lo, 1);
      EXPECT_EQ(hi, 6);
    }
  }
}

TEST_F(Editors, CalcSweepsTheTubeAndOffRebuildsTheObject) {
  program.table[Id::PipeSegments].current = 3;
  use(Id::PipeSegments);                         // s = 2
  program.table[Id::PipeQuality].current = 3;  // the next press gives option 0: q = 8
  use(Id::PipeQuality);
  ASSERT_EQ(program.shared.pipeSteps, 8u);
  use(Id::LongPipe);
  frame();
  MeshStore& m = program.mesh;
  mesh_release(m, ReleaseMode::All);
  m.vertexCount = m.faceCount = 20000;
  ASSERT_TRUE(mesh_allocation(m, AllocMode::All));
  const PipeCounts counts = build_pipe(pipe_parts(program));
  EXPECT_EQ(counts.vertexCount, 72u);  // 8 rings of 9
  EXPECT_EQ(counts.faceCount, 108u);
  EXPECT_FALSE(counts.degenerate);

  use(Id::LongPipe);  // "calc" through its handler
  ASSERT_TRUE(program.table.is(Id::LongPipe, "calc"));
  EXPECT_EQ(m.faceCount, 108u);
  EXPECT_EQ(m.vertexCount, 63u);  // the last ring is joined to nothing and goes in the prepare
  EXPECT_STREQ(validate(m), "");
  for (uint32_t i = 0; i < m.vertexCount; ++i) ASSERT_TRUE(finite(m.vertices[i]));

  program.table[Id::BuildObject].current = 2;  // "tetr"
  use(Id::LongPipe);                         // "off"
  EXPECT_EQ(m.vertexCount, 4u);
  EXPECT_EQ(m.faceCount, 4u);
}

TEST_F(Editors, ReleasingADraggedPointMovesItInTheScreenPlane) {
  use(Id::LongPipe);
  frame();
  const Vec3 before = screen()[5];
  // What a press on marker 5 and a move leave behind.
  program.pointer.editedElementIndex = 6;
  program.pointer.editDragStart = {100, 100};
  program.pointer.editDragPoint = {130, 90};
  frame();
  EXPECT_NEAR(screen()[5].x, before.x + 30, 1e-3f);
  send(EventKind::LButtonUp, 10, 400);
  EXPECT_EQ(program.pointer.editedElementIndex, -1);
  EXPECT_EQ(program.pointer.editDragPoint.x, 0);
  frame();
  EXPECT_NEAR(screen()[5].x, before.x + 30, 1e-2f);
  EXPECT_NEAR(screen()[5].y, before.y - 10, 1e-2f);
  EXPECT_NEAR(screen()[5].z, before.z, 1e-2f);  // its depth stays
}

TEST_F(Editors, AStraightPipeIsMendedAndTheProgramGoesOn) {
  use(Id::LongPipe);
  // The first segment's end controls on the line y = 0 and point 1 an exact 32 view pixels
  // below it (zoom 256, the view not turned): dragging it up by 32 makes the first segment's
  // samples exactly collinear.
  auto& p = program.editor.controlPolygon;
  program.view.zoomScale = 256.0f;
  p[0] = {-0.9f, 0, 0}, p[1] = {-0.8f, 0.125f, 0}, p[2] = {-0.7f, 0, 0}, p[3] = {-0.6f, 0, 0};
  frame();
  program.pointer.editedElementIndex = 2;
  program.pointer.editDragStart = {200, 200};
  program.pointer.editDragPoint = {200, 168};
  frame();
  send(EventKind::LButtonUp, 10, 400);
  EXPECT_EQ(p[1].y, 0.0f);
  frame();
  use(Id::LongPipe);  // "calc""
  MeshStore& m = program.mesh;
  ASSERT_GT(m.faceCount, 0u);
  EXPECT_EQ(program.notes.text, kDegeneratePipeNote);
  for (uint32_t i = 0; i < m.vertexCount; ++i) ASSERT_TRUE(finite(m.vertices[i])) << i;
  EXPECT_STREQ(validate(m), "");
  render_frame(program);  // a frame of the mended tube

  // A path straight all along has no ring to copy: the rings are built round it. It runs
  // along the view's row 0, where every sample's y is exactly 0 whatever the curve's weights,
  // so the samples are exactly collinear on any view size.
  const float row0 = -float(program.layout.viewHalfHeight) / program.view.zoomScale;
  for (uint32_t i = 0; i <= 3 * program.shared.pipeSegments + 4; ++i) p[i] = {0.05f * float(i) - 0.5f, row0, 0.0f};
  mesh_release(m, ReleaseMode::All);
  m.vertexCount = m.faceCount = 20000;
  ASSERT_TRUE(mesh_allocation(m, AllocMode::All));
  const PipeCounts counts = build_pipe(pipe_parts(program));
  EXPECT_TRUE(counts.degenerate);
  const Vec3* path = reinterpret_cast<const Vec3*>(program.buffers.generatorScratch);
  const float rho = 6.0f * float(program.table.option(Id::WeldTolerance));
  for (uint32_t i = 0; i < counts.vertexCount; ++i) {
    const Vec3 d = vec3_sub(m.vertices[i], path[i / 9]);
    ASSERT_NEAR(std::sqrt(vec3_dot(d, d)), rho, 1e-2f) << i;
  }
}

TEST_F(Editors, MeshCommandsWaitWhileThePipeIsEdited) {
  make_tetrahedron();
  use(Id::LongPipe);
  frame();
  const uint8_t collided = program.table.option(Id::MarkCollidedEdges);
  use(Id::MarkCollidedEdges);
  EXPECT_EQ(program.table.option(Id::MarkCollidedEdges), collided);  // stepped back: nothing ran
  EXPECT_EQ(program.mesh.collidedEdges, nullptr);
  EXPECT_EQ(program.notes.text, kPipeEditNote);
  program.notes.text.clear();
  use(Id::RemoveUnusedVertices);
  EXPECT_EQ(program.notes.text, kPipeEditNote);
  EXPECT_EQ(program.mesh.vertexCount, 4u);  // the hidden object's count
  // M would merge into the object the editor hides: it waits too.
  platform.dialogAnswers = {"unused.3ds"};
  key('M');
  EXPECT_EQ(platform.dialogAnswers.size(), 1u);
  // The view and the pipe's own buttons go on.
  const float zoom = program.view.zoomScale;
  use(Id::ZoomIn);
  EXPECT_FLOAT_EQ(program.view.zoomScale, zoom * 1.2f);
}

TEST_F(Editors, NormalPushWithoutANextMeshLeavesTheObjectAsItIs) {
  make_tetrahedron();
  const std::vector<Vec3> before(program.mesh.vertices, program.mesh.vertices + 4);
  use(Id::DeformByNextMesh);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(program.mesh.vertices[i].x, before[i].x) << i;
    EXPECT_EQ(program.mesh.vertices[i].y, before[i].y) << i;
  }
}

TEST_F(Editors, ALatticePointFollowsItsDragAndAClickLeavesItAlone) {
  make_tetrahedron();
  program.table[Id::Lattice].current = uint8_t(LatticeMode::Patch);
  render_frame(program);  // places the lattice and draws its net with the markers' ids
  const auto rest = program.lattice.points;
  send(EventKind::LButtonDown, 20, 300);  // a click on the view, no drag
  send(EventKind::LButtonUp, 20, 300);
  for (int i = 0; i < kLatticePoints; ++i) ASSERT_EQ(program.lattice.points[i].x, rest[i].x) << i;

  const Vec3 s = program.lattice.screenPoints[5];
  const int x = int(std::lround(s.x)), y = int(std::lround(s.y)) + 30;
  send(EventKind::LButtonDown, x, y);
  ASSERT_EQ(program.pointer.controlPointIndex, 5);
  send(EventKind::MouseMove, x + 20, y + 10);
  render_frame(program);  // the net shows the point where it is dragged
  send(EventKind::LButtonUp, x + 20, y + 10);
  const float zoom = program.view.zoomScale;
  EXPECT_NEAR((program.lattice.points[5].x - rest[5].x) * zoom, 20.0f, 0.2f);
  EXPECT_NEAR((program.lattice.points[5].y - rest[5].y) * zoom, 10.0f, 0.2f);
  EXPECT_EQ(program.lattice.points[6].x, rest[6].x);
}

// A tetrahedron with a second one merged after it as the next mesh.
struct NextMeshProgram : Editors {
  void SetUp() override {
    Editors::SetUp();
    MeshStore& m = program.mesh;
    m.vertexCount = 8;
    m.faceCount = 8;
    ASSERT_TRUE(mesh_allocation(m, AllocMode::All));
    const Vec3 v[4] = {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}};
    const Face f[4] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    for (int i = 0; i < 4; ++i) {
      m.vertices[i] = {v[i].x - 2, v[i].y, v[i].z};
      m.vertices[i + 4] = {v[i].x * 0.5f + 2, v[i].y * 0.5f, v[i].z * 0.5f};
      m.faces[i] = f[i];
      m.faces[i + 4] = {f[i].a + 4, f[i].b + 4, f[i].c + 4};
    }
    prepare(m, TextureMapping{}, PrepareForm::WithEdges);
    program.editor.nextMeshVertexCount = 4;
    program.editor.nextMeshFaceCount = 4;
    before.assign(m.vertices, m.vertices + 8);
  }
  std::vector<Vec3> before;
};

TEST_F(NextMeshProgram, SubmitBakesThePlacedNextMeshAndResetsTheKnobs) {
  program.table[Id::NextMeshEdit].current = uint8_t(NextMeshMode::NextObject);
  program.pointer.nextMeshControls[knob::K1x] = 225;  // +50 view pixels in x
  program.lattice.points[3].x += 0.5f;                // a lattice drag the bake also ends
  use(Id::SubmitEdits);
  render_frame(program);
  const MeshStore& m = program.mesh;
  const float shift = 50.0f / program.view.zoomScale;  // the view is not turned
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(m.vertices[i].x, before[i].x + (i >= 4 ? shift : 0), 1e-3f) << i;
    EXPECT_NEAR(m.vertices[i].y, before[i].y, 1e-3f) << i;
  }
  EXPECT_EQ(program.table.option(Id::SubmitEdits), 0);
  EXPECT_EQ(program.pointer.nextMeshControls, kNextMeshDefaults);
  EXPECT_EQ(program.lattice.points[3].x, program.lattice.rest[3].x);
}

TEST_F(NextMeshProgram, APickedChunkIsNumberedFirstThenScaled) {
  MeshStore& m = program.mesh;
  ASSERT_EQ(m.chunkCount, 2u);
  ASSERT_NE(m.chunkRanges, nullptr);
  program.editor.nextMeshVertexCount = program.editor.nextMeshFaceCount = 0;
  program.table[Id::NextMeshEdit].current = uint8_t(NextMeshMode::Chunk);
  const int32_t chunk = int32_t(m.faceChunkIds[m.faceCount - 1]);
  m.editParticle = chunk;
  ASSERT_EQ(m.chunkRanges[chunk].vertexCount, 0u);  // sorted, not yet numbered
  program.pointer.nextMeshControls[knob::K3y] = 300;  // 1.5 times
  render_frame(program);
  const ChunkRange r = m.chunkRanges[chunk];
  ASSERT_EQ(r.vertexCount, 4u);
  float lo = 1e9f, hi = -1e9f, restLo = 1e9f, restHi = -1e9f;
  for (uint32_t i = 0; i < m.vertexCount; ++i) {
    const float x = m.screenVertices[i].x;
    if (i >= r.firstVertex && i < r.firstVertex + r.vertexCount)
      lo = std::min(lo, x), hi = std::max(hi, x);
    else
      restLo = std::min(restLo, x), restHi = std::max(restHi, x);
  }
  const float zoom = program.view.zoomScale;
  // The refresh fitted both tetrahedra together: widths 2 and 1 of a span of 5.5.
  EXPECT_NEAR((restHi - restLo) / zoom, 2.0f / 2.75f, 0.01f);
  EXPECT_NEAR((hi - lo) / zoom, 1.5f * 1.0f / 2.75f, 0.01f);
}

TEST_F(NextMeshProgram, NormalPushWithoutToleranceOnlyRescalesTheRest) {
  program.table[Id::WeldTolerance].current = 0;
  render_frame(program);  // the screen positions and view normals it works from
  ASSERT_TRUE(deform_by_next_normals(frame_parts(program), program.table.option(Id::SetApTol)));
  const float enlarge = 960.0f / program.view.zoomScale;
  const MeshStore& m = program.mesh;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(m.vertices[i].x, before[i].x * enlarge, 2e-3f * enlarge) << i;
    EXPECT_NEAR(m.vertices[i].z, before[i].z * enlarge, 2e-3f * enlarge) << i;
  }
  for (int i = 4; i < 8; ++i) EXPECT_EQ(m.vertices[i].x, before[i].x) << i;  // the next mesh stays
  // Without a next mesh there is nothing to push along.
  program.editor.nextMeshVertexCount = 0;
  EXPECT_FALSE(deform_by_next_normals(frame_parts(program), program.table.option(Id::SetApTol)));
}

// A square facing the viewer as the next mesh over a small triangle of the rest.
struct NormalPush : Editors {
  void SetUp() override {
    Editors::SetUp();
    MeshStore& m = program.mesh;
    m.vertexCount = 7;
    m.faceCount = 3;
    ASSERT_TRUE(mesh_allocation(m, AllocMode::All));
    const Vec3 v[7] = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {-1, -1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}, {-1, 1, 0.5f}};
    const Face f[3] = {{0, 1, 2}, {3, 5, 4}, {3, 6, 5}};
    std::copy(v, v + 7, m.vertices);
    std::copy(f, f + 3, m.faces);
    prepare(m, TextureMapping{}, PrepareForm::WithEdges);
    program.editor.nextMeshVertexCount = 4;
    program.editor.nextMeshFaceCount = 2;
    program.table[Id::WeldTolerance].current = 2;
    render_frame(program);
    before.assign(m.vertices, m.vertices + 7);
  }
  std::vector<Vec3> before;
};

TEST_F(NormalPush, TheRestMovesAlongTheNormalOfTheNextMeshOverIt) {
  const MeshStore& m = program.mesh;
  const float nz = m.viewVertexNormals[3].z;
  ASSERT_NEAR(std::fabs(nz), 1.0f, 1e-2f);
  ASSERT_TRUE(deform_by_next_normals(frame_parts(program), program.table.option(Id::SetApTol)));
  const float zoom = program.view.zoomScale;
  for (int i = 0; i < 3; ++i) {
    // 33 * 2 along the square's normal, in the space enlarged by 960.
    EXPECT_NEAR(m.vertices[i].z * zoom, before[i].z * 960.0f + 66.0f * nz, 0.5f) << i;
    EXPECT_NEAR(m.vertices[i].x * zoom, before[i].x * 960.0f, 0.5f) << i;
  }
}

TEST_F(NormalPush, AFailedAllocationLeavesTheObjectUnchanged) {
  for (long n = 0; n < 3; ++n) {
    AllocationFailure fail(n);
    EXPECT_FALSE(deform_by_next_normals(frame_parts(program), program.table.option(Id::SetApTol))) << n;
  }
  for (int i = 0; i < 7; ++i) EXPECT_EQ(program.mesh.vertices[i].z, before[i].z);
  EXPECT_EQ(reporter.boxes, std::vector<std::string>(3, "Memory fail."));
}

}  // namespace
}  // namespace tv::test
