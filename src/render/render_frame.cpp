// The per-frame renderer entry: clears the buffers the current draw model needs, builds the
// rotation and view matrices, transforms vertices and normals on two geometry threads, paints
// the "Shadow" floor, applies the drag offset of an edited element, centres the picture,
// rasterises, draws the normals, bakes edits back into the object, and draws the overlays.
// unproject_vertex maps one screen vertex back to object space.
#include "render/render_frame.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <thread>

#include "objects/lattice.h"
#include "objects/next_mesh.h"
#include "render/lines.h"
#include "render/overlays.h"
#include "render/raster.h"

namespace tv {

namespace {

// Block fills. The frame's buffers are far larger than the caches and nothing reads them before
// the rasteriser, so the 16-byte aligned middle goes out with streaming stores, which do not read
// each line in first (about half the time of plain stores here).
void stream_fill(uint8_t* p, size_t bytes, __m128i v) {
  size_t head = (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15;
  if (head > bytes) head = bytes;
  alignas(16) uint8_t pattern[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(pattern), v);
  // The pattern repeats every four bytes, and the 32-bit buffers start on four-byte boundaries.
  for (size_t i = 0; i < head; ++i) p[i] = pattern[(reinterpret_cast<uintptr_t>(p + i)) & 3];
  size_t i = head;
  for (; i + 64 <= bytes; i += 64) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 16), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 32), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 48), v);
  }
  for (; i + 16 <= bytes; i += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
  for (; i < bytes; ++i) p[i] = pattern[(reinterpret_cast<uintptr_t>(p + i)) & 3];
  // Streaming stores are weakly ordered: fence them before the buffers are handed on.
  _mm_sfence();
}

void fill32(void* dst, uint32_t value, size_t count) {
  stream_fill(static_cast<uint8_t*>(dst), count * 4, _mm_set1_epi32(int(value)));
}

void apply_drag_offset(Program& p) {
  const int32_t index = p.pointer.editedElementIndex;
  if (index == -1) return;
  MeshStore& m = p.mesh;
  const float dx = float(p.pointer.editDragPoint.x - p.pointer.editDragStart.x);
  const float dy = float(p.pointer.editDragPoint.y - p.pointer.editDragStart.y);
  auto move = [&](uint32_t v) {
    if (v >= m.vertexCount) return;  // a stale pick after the mesh changed
    m.screenVertices[v].x += dx;
    m.screenVertices[v].y += dy;
  };
  if (p.table.mode<EditMode>(Id::EditMesh) == EditMode::Vertex) {
    move(uint32_t(index - 1));
  } else if (p.table.mode<EditMode>(Id::EditMesh) == EditMode::Face) {
    if (uint32_t(index) < m.faceCount) {
      const Face& f = m.faces[index];
      move(f.a), move(f.b), move(f.c);
    }
  } else if (p.table.mode<EditMode>(Id::EditMesh) == EditMode::Edge) {
    const uint32_t e = uint32_t(index - 1);
    if (m.edges && e < m.edgeCount) move(m.edges[e].lo), move(m.edges[e].hi);
  }
}

void bake(Program& p) {
  const bool submit = p.table.option(Id::SubmitObj) != 0;
  if (!submit && !p.pointer.pendingBake) return;
  MeshStore& m = p.mesh;
  const float hw = float(p.layout.viewHalfWidth), hh = float(p.layout.viewHalfHeight);
  for (uint32_t i = 0; i < m.vertexCount; ++i) {
    const Vec3& s = m.screenVertices[i];
    m.vertices[i] = {s.x - hw, s.y - hh, s.z};
  }
  transform_points(mat3_inverse(p.view.viewMatrix), m.vertices, m.vertices, m.vertexCount);
  p.pointer.editedElementIndex = -1;
  p.pointer.editDragStart = {};
  p.pointer.editDragPoint = {};
  p.pointer.pendingBake = 0;
  if (submit) {
    // "Submit obj" is momentary: it switches itself off, and the lattice and the knobs return
    // to rest (their deformation is now part of the object).
    p.table[Id::SubmitObj].current = 0;
    reset_lattice(p);
    p.pointer.nextMeshControls = kNextMeshDefaults;
  }
}

}  // namespace

void unproject_vertex(const Program& program, uint32_t index, const Vec3* screen, Vec3* object) {
  const Vec3& s = screen[index];
  const Vec3 centred = {s.x - float(program.layout.viewHalfWidth), s.y - float(program.layout.viewHalfHeight), s.z};
  object[index] = mat3_apply(mat3_inverse(program.view.viewMatrix), centred);
}

namespace {

// Part `part` of `parts` of the frame's buffer clears (steps 2 to 4 and 7 of the frame); inFrame:
// for a whole frame, which may leave out fills that its draw model never reads.
void clear_frame_part(Program& p, int dm, uint32_t part, uint32_t parts, bool inFrame) {
  const size_t n = size_t(p.layout.viewWidth) * p.layout.viewHeight;
  const size_t depthEntries = dm == 19 ? 4 * n : n;
  const size_t s0 = n * part / parts, s1 = n * (part + 1) / parts;
  const size_t d0 = depthEntries * part / parts, d1 = depthEntries * (part + 1) / parts;
  // Draw model 15 reads only the nearest depth: its depth buffer and fragment counts are read by
  // nothing before the next frame clears them again, so their fills (7.5 MB at the largest view)
  // are left out.
  const bool phong = dm == 15;
  if (!p.table.on(Id::MotBlur)) fill32(p.buffers.renderView + s0, dm >= 21 ? 0xFFFFFFFFu : 0u, s1 - s0);
  if (!phong)
    fill32(static_cast<uint32_t*>(p.buffers.depth) + d0, uses_int_depth(dm) ? uint32_t(kIntDepthClear) : kFloatDepthClearBits,
           d1 - d0);
  if (dm >= 15) fill32(p.buffers.nearestDepth + s0, kFloatDepthClearBits, s1 - s0);
  // Only the projected shadow reads the shadow mask: in a frame that draws none ("Shadow" off
  // and not a line model) the clear is left out, as nothing reads the mask before the next one.
  const bool lineModel = dm >= 9 && dm <= 13 && dm != 10;
  if (!inFrame || p.table.on(Id::Shadow) || lineModel)
    stream_fill(p.buffers.shadowMask + s0, s1 - s0, _mm_setzero_si128());
  if (dm >= 15 && !phong) stream_fill(p.buffers.fragmentCount + s0, s1 - s0, _mm_setzero_si128());
}

void build_view_matrices(Program& p) {
  ViewState& v = p.view;
  v.rotationMatrix = mat3_rotation_from_angles(p.sine, v.rotationAngles[1], v.rotationAngles[0], v.rotationAngles[2]);
  v.viewMatrix = v.rotationMatrix;
  mat3_scale(v.viewMatrix, v.zoomScale);
}

// The two geometry threads. Each also clears half of the frame's buffers first: some 20 MB of
// block fills at the largest view, more than one thread can write at the memory's pace. Nothing
// reads those buffers before the rasteriser, and the transforms do not touch them.
void run_geometry_threads(Program& p, int dm, bool clear) {
  MeshStore& m = p.mesh;
  ViewState& v = p.view;
  const bool geometry = m.derived_ready();
  // The vertex thread is the only writer of screenVertices, the normal thread of the view normals.
  std::thread vertexThread([&] {
    if (clear) clear_frame_part(p, dm, 0, 2, true);
    if (geometry) {
      transform_points(v.viewMatrix, m.vertices, m.screenVertices, m.vertexCount);
      apply_screen_edits(p);  // the lattice and the next-mesh edit
    }
  });
  std::thread normalThread([&] {
    if (clear) clear_frame_part(p, dm, 1, 2, true);
    if (geometry) {
      transform_points(v.rotationMatrix, m.vertexNormals, m.viewVertexNormals, m.vertexCount);
      transform_points(v.rotationMatrix, m.faceNormals, m.viewFaceNormals, m.faceCount);
      turn_next_mesh_normals(p);
    }
  });
  vertexThread.join();
  normalThread.join();
}

}  // namespace

void clear_frame_buffers(Program& p, int dm) { clear_frame_part(p, dm, 0, 1, false); }

void transform_frame_geometry(Program& p) {
  build_view_matrices(p);
  run_geometry_threads(p, p.table.option(Id::DrModel), false);
}

void render_frame(Program& p) {
  const int dm = p.table.option(Id::DrModel);
  const int w = p.layout.viewWidth, h = p.layout.viewHeight;
  const size_t n = size_t(w) * h;
  if (n == 0 || !p.buffers.renderView) return;

  // Buffer clears (with the shadow mask and, for dm >= 15, the fragment counts), matrices, and
  // the geometry threads, which share the clears between them.
  build_view_matrices(p);
  order_edited_chunk(p);  // may renumber the vertices: before the threads read them
  run_geometry_threads(p, dm, true);
  // With "mot. blur" on the clears left the previous image, which the blur now fades.
  if (p.table.on(Id::MotBlur)) draw_motion_blur(p);

  if (p.table.on(Id::Shadow)) {
    const uint32_t* tex = p.images.texture.data();
    for (int y = 0; y < h; ++y) {
      uint32_t* row = p.buffers.renderView + size_t(y) * w;
      const uint32_t* src = tex + size_t(y % kImageSize) * kImageSize;
      for (int x = 0; x < w; x += kImageSize) std::memcpy(row + x, src, size_t(std::min(kImageSize, w - x)) * 4);
    }
  }

  MeshStore& m = p.mesh;
  if (m.derived_ready()) {
    apply_drag_offset(p);
    place_parts(p);  // the view centre, and the next mesh's or the picked chunk's placement

    if (dm <= 14)
      run_band_rasteriser(p);
    else
      run_quadrant_rasteriser(p);

    if (p.table.mode<NormalsMode>(Id::DrawNorm) != NormalsMode::Off) draw_normals(p);
    bake(p);
  }

  // Overlays, drawn over the mesh even when it has no faces.
  if (p.table.mode<LatticeMode>(Id::Ffd) != LatticeMode::Off) draw_control_net(p);
  if (p.table.on(Id::DrValence) || p.table.on(Id::MaCollEd)) draw_edge_marks(p);
  if (p.table.on(Id::ShowChunk)) draw_chunk_markers(p);
  if (p.table.on(Id::MarkInVr)) draw_inside_vertex_marks(p);
  if (p.table.on(Id::SetTArea)) draw_target_area(p);
}

}  // namespace tv
