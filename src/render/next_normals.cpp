// "DoDefNxNor": the next mesh's normals rasterised into a grid, and the rest of the object
// pushed along them.
#include "render/next_normals.h"

#include <algorithm>

#include "core/memory.h"
#include "render/raster.h"

namespace tv {
namespace {

constexpr int32_t kGrid = 1000;
constexpr float kGridScale = 960.0f, kGridCentre = 480.0f;
constexpr float kFarDepth = 60000.1f;

}  // namespace

// Every check and allocation comes before the only write to the mesh, the final transform, so a
// false return leaves the vertices as they were.
bool deform_by_next_normals(const FrameParts& frame, uint8_t setApTol) {
  MeshStore& m = frame.mesh;
  const uint32_t nv = frame.editor.nextMeshVertexCount, nf = frame.editor.nextMeshFaceCount;
  if (nv == 0 || nf == 0 || nv == ~0u || nf == ~0u || nv > m.vertexCount || nf > m.faceCount ||
      !m.derived_ready())
    return false;

  ScratchScope scratch;
  Vec3* a = static_cast<Vec3*>(scratch.track(alloc_block(size_t(m.vertexCount) * 12 + 1000)));
  Vec3* grid = static_cast<Vec3*>(scratch.track(alloc_block(size_t(kGrid) * kGrid * 12 + 1000)));
  float* depth = static_cast<float*>(scratch.track(alloc_block(size_t(kGrid) * kGrid * 4 + 201000)));
  if (!a || !grid || !depth) {
    report_memory_fail(*m.reporter);
    return false;
  }

  // Screen positions go back to units around the view centre: the half sizes are subtracted and
  // the zoom is divided out through a reciprocal estimate.
  const float hw = float(frame.layout.viewHalfWidth), hh = float(frame.layout.viewHalfHeight);
  const float ez = rcp_estimate(frame.view.zoomScale);
  for (uint32_t i = 0; i < m.vertexCount; ++i) {
    const Vec3& s = m.screenVertices[i];
    a[i] = {(s.x - hw) * ez, (s.y - hh) * ez, s.z * ez};
  }
  std::fill_n(depth, size_t(kGrid) * kGrid, kFarDepth);

  SpanTarget target;
  target.region = {0, kGrid, 0, kGrid};
  target.stride = kGrid;
  target.depth = depth;
  target.pass = grid;
  target.mode = kNearestFirst;
  // The next mesh occupies the tail of the store: with 100 faces and nf = 20, faces 80 to 99 are
  // drawn.
  for (uint32_t f = m.faceCount - nf; f < m.faceCount; ++f) {
    const Face& face = m.faces[f];
    IntVertex corner[3];
    FloatVertexValues values[3];
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = face[k];
      if (v >= m.vertexCount) {
        inside = false;
        break;
      }
      // A coordinate of 0.5 lands on cell 960 and -0.5 on cell 0.
      corner[k] = {round_saturate16(a[v].x * kGridScale + kGridCentre), round_saturate16(a[v].y * kGridScale + kGridCentre)};
      values[k] = {m.viewVertexNormals[v], 0.0f, 0.0f, a[v].z};
    }
    if (inside) walk_float(corner, values, target, geometry_span);
  }

  // Cells no next-mesh face covered hold a zero normal and move nothing.
  const float push = 33.0f * float(setApTol);
  // Cannot wrap, since nv was checked against vertexCount; when they are equal nothing moves, yet
  // the result is still true.
  const uint32_t rest = m.vertexCount - nv;
  for (uint32_t i = 0; i < rest; ++i) {
    const Vec3 g = {a[i].x * kGridScale + kGridCentre, a[i].y * kGridScale + kGridCentre, 0};
    // Clamped before rounding; a non-number coordinate lands on cell 0.
    const int32_t cx = round_saturate16(std::clamp(g.x, 0.0f, 995.0f)), cy = round_saturate16(std::clamp(g.y, 0.0f, 995.0f));
    // Vertices beyond the grid borrow a border cell: x = 0.6 maps to 1056 and reads column 995.
    const Vec3& n = grid[size_t(std::clamp(cy, 0, 995)) * kGrid + size_t(std::clamp(cx, 0, 995))];
    // The 480 offset is left out here, so positions stay centred on the origin for the inverse
    // rotation. With setApTol 0 the push vanishes but the scaling by 960 remains.
    a[i] = {a[i].x * kGridScale + push * n.x, a[i].y * kGridScale + push * n.y, a[i].z * kGridScale + push * n.z};
  }
  transform_points(mat3_inverse(frame.view.viewMatrix), a, m.vertices, rest);
  return true;
}

}  // namespace tv
