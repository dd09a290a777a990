// The per-frame renderer entry: clears the buffers the current draw model needs, builds the
// rotation and view matrices, transforms vertices and normals on two geometry threads, paints
// the "Shadow" floor, applies the drag offset of an edited element, centres the picture,
// rasterises, draws the normals, bakes edits back into the object, and draws the overlays.
// unproject_vertex maps one screen vertex back to object space.
#include "render/render_frame.h"

#include <algorithm>
#include <cstring>

#include "core/draw.h"
#include "core/parallel.h"
#include "objects/lattice.h"
#include "objects/next_mesh.h"
#include "render/lines.h"
#include "render/overlays.h"
#include "render/raster.h"

namespace tv {

namespace {

void apply_drag_offset(const FrameParts& p, EditMode mode) {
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
  if (mode == EditMode::Vertex) {
    move(uint32_t(index - 1));
  } else if (mode == EditMode::Face) {
    if (uint32_t(index) < m.faceCount) {
      const Face& f = m.faces[index];
      move(f.a), move(f.b), move(f.c);
    }
  } else if (mode == EditMode::Edge) {
    const uint32_t e = uint32_t(index - 1);
    if (m.edges && e < m.edgeCount) move(m.edges[e].lo), move(m.edges[e].hi);
  }
}

// True when it baked a submit.
bool bake(const FrameParts& p, bool submit) {
  if (!submit && !p.pointer.pendingBake) return false;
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
    // The lattice and the knobs return to rest: their deformation is now part of the object.
    reset_lattice(p.lattice);
    p.pointer.nextMeshControls = kNextMeshDefaults;
  }
  return submit;
}

}  // namespace

void unproject_vertex(const Layout& layout, const ViewState& view, uint32_t index, const Vec3* screen, Vec3* object) {
  const Vec3& s = screen[index];
  const Vec3 centred = {s.x - float(layout.viewHalfWidth), s.y - float(layout.viewHalfHeight), s.z};
  object[index] = mat3_apply(mat3_inverse(view.viewMatrix), centred);
}

namespace {

// Part `part` of `parts` of the frame's buffer clears: the render view (unless "mot. blur" keeps
// it) and the buffers the draw model's row names; inFrame: for a whole frame, which leaves out
// the shadow mask when it draws no projected shadow, and the four depth layers, which the
// rasteriser's parts clear.
void clear_frame_part(const FrameParts& p, const FrameSettings& s, uint32_t part, uint32_t parts, bool inFrame) {
  const DrawModel& model = s.model;
  const size_t n = size_t(p.layout.viewWidth) * p.layout.viewHeight;
  const size_t depthEntries = size_t(depth_entries_per_pixel(model.depth)) * n;
  const size_t s0 = n * part / parts, s1 = n * (part + 1) / parts;
  const size_t d0 = depthEntries * part / parts, d1 = depthEntries * (part + 1) / parts;
  // The buffers are far larger than the caches and nothing reads them before the rasteriser:
  // streaming fills.
  if (!s.motionBlur) fill_streaming(p.buffers.renderView + s0, model.background, s1 - s0);
  const bool layersInParts = inFrame && model.prepass == Prepass::FourLayerDepth;
  if ((model.clears & kDepthBuffer) && !layersInParts) fill_streaming(static_cast<uint32_t*>(p.buffers.depth) + d0, depth_clear_bits(model.depth), d1 - d0);
  if (model.clears & kNearestDepthBuffer) fill_streaming(p.buffers.nearestDepth + s0, kFloatDepthClearBits, s1 - s0);
  // Only the projected shadow reads the shadow mask: in a frame that draws none ("Shadow" off
  // and not a line model) the clear is left out, as nothing reads the mask before the next one.
  if (!inFrame || s.shadow || (model.clears & kShadowMaskBuffer))
    stream_fill(p.buffers.shadowMask + s0, s1 - s0, 0);
  if (model.clears & kFragmentCountBuffer) stream_fill(p.buffers.fragmentCount + s0, s1 - s0, 0);
}

void build_view_matrices(const FrameParts& p) {
  ViewState& v = p.view;
  v.rotationMatrix = mat3_rotation_from_angles(p.sine, v.rotationAngles[1], v.rotationAngles[0], v.rotationAngles[2]);
  v.viewMatrix = v.rotationMatrix;
  mat3_scale(v.viewMatrix, v.zoomScale);
}

// The two geometry threads. Each also clears half of
// the frame's buffers first: some 20 MB of block fills at the largest view, more than one thread
// can write at the memory's pace. Nothing reads those buffers before the rasteriser, and the
// transforms do not touch them.
// modes: the edits of the screen vertices; clearFor: the settings whose buffers to clear, nullptr
// for none.
void run_geometry_threads(const FrameParts& p, const EditModes& modes, const FrameSettings* clearFor) {
  MeshStore& m = p.mesh;
  ViewState& v = p.view;
  const bool geometry = m.derived_ready();
  // The vertex thread (index 0) is the only writer of screenVertices, the normal thread (index 1)
  // of the view normals.
  parallel_for(2, [&](uint32_t part) {
    if (clearFor) clear_frame_part(p, *clearFor, part, 2, true);
    if (!geometry) return;
    if (part == 0) {
      transform_points(v.viewMatrix, m.vertices, m.screenVertices, m.vertexCount);
      apply_screen_edits(next_mesh_parts(p), modes);  // the lattice and the next-mesh edit
    } else {
      transform_points(v.rotationMatrix, m.vertexNormals, m.viewVertexNormals, m.vertexCount);
      transform_points(v.rotationMatrix, m.faceNormals, m.viewFaceNormals, m.faceCount);
      turn_next_mesh_normals(next_mesh_parts(p), modes);
    }
  });
}

}  // namespace

void clear_frame_buffers(const FrameParts& p, const FrameSettings& s) { clear_frame_part(p, s, 0, 1, false); }

void transform_frame_geometry(const FrameParts& p, const EditModes& modes) {
  build_view_matrices(p);
  run_geometry_threads(p, modes, nullptr);
}

bool render_frame(const FrameParts& p, const FrameSettings& s) {
  const int w = p.layout.viewWidth, h = p.layout.viewHeight;
  const size_t n = size_t(w) * h;
  if (n == 0 || !p.buffers.renderView) return false;

  // Matrices, then the geometry threads, which share the buffer clears between them.
  const EditModes modes{s.nextMesh, s.lattice};
  build_view_matrices(p);
  order_edited_chunk(next_mesh_parts(p), s.nextMesh, s.mapping);  // may renumber the vertices: before the threads read them
  run_geometry_threads(p, modes, &s);
  // With "mot. blur" on the clears left the previous image, which the blur now fades.
  if (s.motionBlur) draw_motion_blur(p);

  if (s.shadow) {
    const uint32_t* tex = p.images.texture.data();
    for (int y = 0; y < h; ++y) {
      uint32_t* row = p.buffers.renderView + size_t(y) * w;
      const uint32_t* src = tex + size_t(y % kImageSize) * kImageSize;
      for (int x = 0; x < w; x += kImageSize) std::memcpy(row + x, src, size_t(std::min(kImageSize, w - x)) * 4);
    }
  }

  MeshStore& m = p.mesh;
  bool submitted = false;
  if (m.derived_ready()) {
    apply_drag_offset(p, s.edit);
    place_parts(next_mesh_parts(p), modes);  // the view centre, and the next mesh's or the picked chunk's placement

    // The ray-cast frame's memory is kept for the next such frame only.
    if (s.model.shading != Shading::RayCast) p.raster.shadowCaster.reset();
    if (s.model.rasteriser == Rasteriser::Quadrant)
      run_quadrant_rasteriser(p, s);
    else
      run_band_rasteriser(p, s);

    if (s.normals != NormalsMode::Off) draw_normals(p, s.normals);
    submitted = bake(p, s.submit);
  }

  // Overlays, drawn over the mesh even when it has no faces.
  if (s.lattice != LatticeMode::Off) draw_control_net(p, s);
  if (s.valence || s.collidedEdges) draw_edge_marks(p, s);
  if (s.chunkMarkers) draw_chunk_markers(p);
  if (s.insideVertexMarks) draw_inside_vertex_marks(p);
  if (s.targetArea) draw_target_area(p);
  return submitted;
}

}  // namespace tv
