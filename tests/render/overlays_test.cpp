// The overlays: motion blur fading to black, the markers' bounds and the ids they pick, the
// chunk markers' colours and chunk ids, both edge sets, the inside-vertex marks, the target
// area's handles and the control net.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "core/memory.h"
#include "render/frame_settings.h"
#include "render/overlays.h"
#include "render/render_frame.h"
#include "render_scene.h"

namespace tv {
namespace {

using test::Scene;
using test::set_on;

constexpr uint32_t kYellow = 0x00FFFF00u, kGreen = 0x0000FF00u;

int32_t pick_at(const Scene& s, int x, int y) { return s.program.buffers.pick[size_t(y) * s.width + x]; }
void clear_view(Scene& s) {
  std::fill_n(s.program.buffers.renderView, size_t(s.width) * s.height, 0u);
  std::fill_n(s.program.buffers.pick, size_t(s.width) * s.height, -1);
}
int count_colour(const Scene& s, uint32_t colour) {
  int n = 0;
  for (int i = 0; i < s.width * s.height; ++i) n += s.program.buffers.renderView[i] == colour;
  return n;
}

TEST(MotionBlur, FadesAnyImageToBlackWithin255Frames) {
  Scene s(64, 48);
  std::mt19937 rng(1);
  for (int i = 0; i < 64 * 48; ++i) s.program.buffers.renderView[i] = i % 7 ? 0xFFFFFFFFu : uint32_t(rng());
  draw_motion_blur(frame_parts(s.program));
  EXPECT_GT(s.covered(0), 64 * 40);  // a trail, not a clear
  for (int x = 0; x < 64; ++x) {
    EXPECT_EQ(s.pixel(x, 0), 0u);
    EXPECT_EQ(s.pixel(x, 45), 0u);  // row height - 3
  }
  for (int frame = 1; frame < 254; ++frame) draw_motion_blur(frame_parts(s.program));
  EXPECT_GT(s.covered(0), 0);  // one step per frame: 254 frames do not reach black ...
  draw_motion_blur(frame_parts(s.program));
  for (int y = 0; y < 46; ++y)  // ... the 255th does (rows below height - 3 are never touched)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(s.pixel(x, y), 0u) << x << "," << y;
}

TEST(Markers, BoundsSkipWholeMarkersNearTheBorder) {
  Scene s(64, 48);
  // draw_marker: 5 < x <= width - 4 and 5 < y <= height - 4.
  const struct {
    float x, y;
    bool drawn;
  } cases[] = {{5, 20, false}, {6, 20, true}, {60, 20, true}, {61, 20, false}, {30, 5, false},
               {30, 6, true},  {30, 44, true}, {30, 45, false}, {5.6f, 20, true}, {NAN, 20, false}};
  for (const auto& c : cases) {
    clear_view(s);
    draw_marker(frame_parts(s.program), {c.x, c.y, 0}, kYellow, 7);
    EXPECT_EQ(count_colour(s, kYellow), c.drawn ? 36 : 0) << c.x << "," << c.y;
    if (c.drawn) {
      const int x = int(std::nearbyint(c.x)), y = int(std::nearbyint(c.y));
      // Rows y - 3 .. y + 2, columns x - 3 .. x + 2.
      EXPECT_EQ(pick_at(s, x - 3, y - 3), 7);
      EXPECT_EQ(pick_at(s, x + 2, y + 2), 7);
      EXPECT_EQ(pick_at(s, x + 3, y), -1);
      EXPECT_EQ(pick_at(s, x, y - 4), -1);
    }
  }
  // The pipe's point markers: 4 <= x < width - 4 and 4 <= y < height - 4, id = point number.
  const Vec3 points[] = {{4, 20, 0}, {3, 20, 0}, {59, 20, 0}, {60, 20, 0}, {30, 4, 0}, {30, 44, 0}};
  clear_view(s);
  draw_point_markers(frame_parts(s.program), points, 5);
  EXPECT_EQ(pick_at(s, 4, 20), 0);
  EXPECT_EQ(pick_at(s, 59, 20), 2);
  EXPECT_EQ(pick_at(s, 30, 4), 4);
  EXPECT_EQ(count_colour(s, kYellow), 3 * 36);
  // The edit markers: 4 < x < width - 4 and 4 < y < height - 4.
  s.set_mesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {});
  const Vec3 vertices[] = {{5, 20, 0}, {4, 20, 0}, {59, 20, 0}, {30, 43, 0}};
  std::copy(std::begin(vertices), std::end(vertices), s.program.mesh.screenVertices);
  s.program.table[Id::EditMesh].current = uint8_t(EditMode::Vertex);
  set_on(s.program.table, Id::Culling, false);
  clear_view(s);
  draw_edit_markers(frame_parts(s.program), resolve_frame_settings(s.program));
  EXPECT_EQ(pick_at(s, 5, 20), 0);
  EXPECT_EQ(pick_at(s, 59, 20), 2);
  EXPECT_EQ(pick_at(s, 30, 43), 3);
  EXPECT_EQ(count_colour(s, kYellow), 3 * 36);  // vertex 1 at x = 4 is not drawn
}

TEST(Markers, EditMarkersPickTheirElementsOverTheMesh) {
  Scene s(160, 120);
  s.set_sphere(6, 8);
  s.set_model(15);
  set_on(s.program.table, Id::Culling, false);
  std::fill_n(s.program.buffers.pick, 160 * 120, -1);
  s.program.table[Id::EditMesh].current = uint8_t(EditMode::Vertex);
  render_frame(s.program);
  const std::vector<uint32_t> before(s.program.buffers.renderView, s.program.buffers.renderView + 160 * 120);
  draw_edit_markers(frame_parts(s.program), resolve_frame_settings(s.program));
  const MeshStore& m = s.program.mesh;
  int exact = 0, overMesh = 0;
  for (uint32_t i = 0; i < m.vertexCount; ++i) {
    const int x = int(std::nearbyint(m.screenVertices[i].x)), y = int(std::nearbyint(m.screenVertices[i].y));
    ASSERT_EQ(s.pixel(x, y), kYellow);
    // Markers drawn later cover earlier ones: the id there is a vertex whose square holds it.
    const int32_t id = pick_at(s, x, y);
    ASSERT_GE(id, int32_t(i));
    const int jx = int(std::nearbyint(m.screenVertices[id].x)), jy = int(std::nearbyint(m.screenVertices[id].y));
    EXPECT_TRUE(x >= jx - 3 && x <= jx + 2 && y >= jy - 3 && y <= jy + 2);
    exact += id == int32_t(i);
    overMesh += id == int32_t(i) && (before[size_t(y) * 160 + x] & 0xFFFFFF) != 0;
  }
  EXPECT_GT(exact, int(m.vertexCount) / 4);  // the poles and the seam repeat vertices
  EXPECT_GT(overMesh, 10);
  // Culling on: only the vertices facing the viewer get markers.
  clear_view(s);
  set_on(s.program.table, Id::Culling, true);
  draw_edit_markers(frame_parts(s.program), resolve_frame_settings(s.program));
  std::set<int32_t> picked;
  for (int i = 0; i < 160 * 120; ++i)
    if (s.program.buffers.pick[i] >= 0) picked.insert(s.program.buffers.pick[i]);
  ASSERT_FALSE(picked.empty());
  for (int32_t id : picked) EXPECT_TRUE(std::signbit(m.viewVertexNormals[id].z)) << id;
  // Faces: a marker at each face's centroid, id = face number, no culling.
  clear_view(s);
  s.program.table[Id::EditMesh].current = uint8_t(EditMode::Face);
  draw_edit_markers(frame_parts(s.program), resolve_frame_settings(s.program));
  const uint32_t last = m.faceCount - 1;
  const Face& f = m.faces[last];
  const float cx = (m.screenVertices[f.a].x + m.screenVertices[f.b].x + m.screenVertices[f.c].x) * 0.33333334f;
  const float cy = (m.screenVertices[f.a].y + m.screenVertices[f.b].y + m.screenVertices[f.c].y) * 0.33333334f;
  EXPECT_EQ(pick_at(s, int(std::nearbyint(cx)), int(std::nearbyint(cy))), int32_t(last));
}

// Four faces far apart: faces 0 and 1 in chunk 1, faces 2 and 3 in chunk 2.
void set_two_chunks(Scene& s) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  const float at[4][2] = {{20, 20}, {60, 20}, {20, 60}, {60, 60}};
  for (uint32_t i = 0; i < 4; ++i) {
    v.push_back({at[i][0] - 3, at[i][1] - 3, 0}), v.push_back({at[i][0] + 3, at[i][1] - 3, 0}),
        v.push_back({at[i][0], at[i][1] + 6, 0});
    f.push_back({3 * i, 3 * i + 1, 3 * i + 2});
  }
  s.set_mesh(v, f);
  MeshStore& m = s.program.mesh;
  for (size_t i = 0; i < v.size(); ++i) m.screenVertices[i] = v[i];
  m.faceChunkIds = alloc_array<uint16_t>(capacity_for(4));
  const uint16_t ids[4] = {1, 1, 2, 2};
  std::copy(ids, ids + 4, m.faceChunkIds);
  m.chunkCount = 2;
}

TEST(ChunkMarkers, OneColourPerChunkAndChunkIdsInThePickBuffer) {
  Scene s(80, 80);
  set_two_chunks(s);
  std::fill_n(s.program.buffers.pick, 80 * 80, 5);  // element ids of other markers
  s.program.random.seed = 0x1234;
  draw_chunk_markers(frame_parts(s.program));
  // Centroids (20, 21), (60, 21), (20, 61), (60, 61); everything else cleared to -1.
  const uint32_t c1 = s.pixel(20, 21), c2 = s.pixel(20, 61);
  EXPECT_EQ(s.pixel(60, 21), c1);
  EXPECT_EQ(s.pixel(60, 61), c2);
  EXPECT_NE(c1, c2);
  EXPECT_EQ(pick_at(s, 20, 21), 1);
  EXPECT_EQ(pick_at(s, 60, 61), 2);
  EXPECT_EQ(pick_at(s, 40, 40), -1);
  // The colour depends on the chunk id alone. Chunk 1 by hand: s0 = 0x4000, high = 0x1800,
  // r1 = 0x4036, seed 0x0040 swapped = 0x4000, r2 = 0x70FC.
  Random any{0x9999};
  EXPECT_EQ(c1, chunk_marker_colour(any, 1));
  EXPECT_EQ(c1, 0x004036FCu);
}

TEST(EdgeMarks, BothSetsDrawnWhenBothAreOn) {
  Scene s(64, 48);
  s.set_mesh({{10, 10, 0}, {50, 10, 0}, {10, 30, 0}, {50, 30, 0}}, {});
  MeshStore& m = s.program.mesh;
  for (uint32_t i = 0; i < 4; ++i) m.screenVertices[i] = m.vertices[i];
  m.edges[0] = {0, 1}, m.edges[1] = {2, 3};
  m.edgeCount = 2;
  m.singleUseEdges = alloc_array<uint8_t>(16);
  m.singleUseEdges[0] = 1;  // edge 0
  const struct {
    bool valence, collided, haveCollided, row10, row30;
  } cases[] = {{true, true, true, true, true},   {true, false, true, true, false}, {false, true, true, false, true},
               {true, true, false, true, false}};
  for (const auto& c : cases) {
    release_block(m.collidedEdges);
    m.collidedEdges = nullptr;
    if (c.haveCollided) {
      m.collidedEdges = alloc_array<uint8_t>(16);
      m.collidedEdges[0] = 2;  // edge 1
    }
    set_on(s.program.table, Id::DrValence, c.valence);
    set_on(s.program.table, Id::MaCollEd, c.collided);
    clear_view(s);
    draw_edge_marks(frame_parts(s.program), resolve_frame_settings(s.program));
    EXPECT_EQ(s.pixel(30, 10) == kGreen, c.row10);
    EXPECT_EQ(s.pixel(30, 30) == kGreen, c.row30);
    EXPECT_EQ(pick_at(s, 30, 10), -1);  // no pick ids
  }
}

TEST(InsideVertexMarks, ThreeByThreeOnClearBitsOnly) {
  Scene s(64, 48);
  s.set_mesh({{10, 10, 0}, {30, 20, 0}, {3, 20, 0}, {59, 20, 0}}, {});
  MeshStore& m = s.program.mesh;
  for (uint32_t i = 0; i < 4; ++i) m.screenVertices[i] = m.vertices[i];
  m.insideVertices = alloc_array<uint8_t>(16);
  m.insideVertices[0] = 0x02;  // vertex 1 is outside; 0, 2 and 3 are inside
  clear_view(s);
  draw_inside_vertex_marks(frame_parts(s.program));
  EXPECT_EQ(count_colour(s, 0x000FFFFFu), 2 * 9);  // vertex 2 (x = 3) and 3 (x = 59) are off bounds
  EXPECT_EQ(s.pixel(9, 9), 0x000FFFFFu);
  EXPECT_EQ(s.pixel(11, 11), 0x000FFFFFu);
  EXPECT_EQ(s.pixel(12, 11), 0u);
  EXPECT_EQ(s.pixel(30, 20), 0u);
  EXPECT_EQ(pick_at(s, 10, 10), -1);
}

TEST(TargetArea, OutlineAndHandleBits) {
  Scene s(64, 48);
  Layout& l = s.program.layout;
  l.targetAreaMin[0] = 10, l.targetAreaMin[1] = 8;
  l.targetAreaMax[0] = 50.4f, l.targetAreaMax[1] = 40;
  const uint8_t* mask = s.program.buffers.areaHandleMask;
  std::fill_n(s.program.buffers.areaHandleMask, s.program.buffers.sizes.areaHandleMask, uint8_t(0xFF));
  clear_view(s);
  draw_target_area(frame_parts(s.program));
  auto handle = [&](int x, int y) {
    const uint32_t p = uint32_t(y * 64 + x);
    return (bit_test(mask, 2 * p + 1) ? 1 : 0) | (bit_test(mask, 2 * p + 2) ? 2 : 0);
  };
  EXPECT_EQ(handle(10, 8), 2);
  EXPECT_EQ(handle(7, 5), 2);
  EXPECT_EQ(handle(12, 10), 2);
  EXPECT_EQ(handle(13, 8), 0);
  EXPECT_EQ(handle(50, 40), 1);
  EXPECT_EQ(handle(30, 20), 0);  // the old bits were cleared
  EXPECT_EQ(s.pixel(10, 8), kYellow);
  EXPECT_EQ(s.pixel(30, 8), kGreen);   // top edge
  EXPECT_EQ(s.pixel(30, 40), kGreen);  // bottom edge
  EXPECT_EQ(s.pixel(30, 20), 0u);
  // A corner within 5 pixels of the border gets no handle.
  l.targetAreaMax[0] = 60;
  draw_target_area(frame_parts(s.program));
  EXPECT_EQ(handle(60, 40), 0);
  EXPECT_EQ(handle(10, 8), 2);
}

TEST(ControlNet, LinesMarkersAndTheDraggedPoint) {
  Scene s(120, 100);
  LatticeState& l = s.program.lattice;
  for (LatticePatch& p : l.patches)
    for (uint16_t& i : p) i = uint16_t(i - 1);  // 0-based, as after start-up
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) l.screenPoints[4 * r + c] = {float(20 + 20 * c), float(20 + 20 * r), 0};
  s.program.table[Id::Ffd].current = uint8_t(LatticeMode::Patch);
  std::fill_n(s.program.buffers.pick, 120 * 100, 9);
  clear_view(s);
  std::fill_n(s.program.buffers.pick, 120 * 100, 9);
  draw_control_net(frame_parts(s.program), resolve_frame_settings(s.program));
  EXPECT_EQ(pick_at(s, 20, 20), 0);
  EXPECT_EQ(pick_at(s, 80, 80), 15);
  EXPECT_EQ(pick_at(s, 50, 50), -1);  // cleared first
  EXPECT_EQ(s.pixel(30, 40), kGreen);  // row segment 4 - 5
  EXPECT_EQ(s.pixel(60, 50), kGreen);  // column segment 6 - 10
  EXPECT_EQ(s.pixel(50, 50), 0u);
  // Dragging point 5 by (7, -4) moves its screen position for the frame.
  PointerState& ps = s.program.pointer;
  ps.controlDrag = 1, ps.controlPointIndex = 5;
  ps.controlDragStart = {100, 100}, ps.controlDragPoint = {107, 96};
  clear_view(s);
  draw_control_net(frame_parts(s.program), resolve_frame_settings(s.program));
  EXPECT_FLOAT_EQ(l.screenPoints[5].x, 47);
  EXPECT_FLOAT_EQ(l.screenPoints[5].y, 36);
  EXPECT_EQ(pick_at(s, 47, 36), 5);
}

}  // namespace
}  // namespace tv
