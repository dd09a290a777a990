// The point draw model 14 and the normals display ("Draw norm."), drawn straight into the render view.
#include "render/lines.h"

#include <xmmintrin.h>

#include "render/frame_parts.h"

namespace tv {
namespace {

inline int32_t round_to_int(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

// Sets only x and y; the other members stay as LineEnd's declaration leaves them.
LineEnd end_at(float x, float y) {
  LineEnd e;
  e.x = line_coordinate(x);
  e.y = line_coordinate(y);
  return e;
}

}  // namespace

// There is no depth test, so vertices behind a surface show as well; all write the same white, so
// their order does not matter.
void draw_points(const MeshStore& mesh, uint32_t* view, int32_t width, int32_t height) {
  if (!mesh.screenVertices || !view) return;
  for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
    const Vec3& p = mesh.screenVertices[i];
    // Non-numbers and huge values round to INT_MIN and fail the range test.
    int32_t x = round_to_int(p.x), y = round_to_int(p.y);
    if (x < 0 || x >= width || y < 0 || y >= height) continue;
    // The view is row-major with a stride of width: in a 640-wide view, (10, 2) is pixel 2 * 640 +
    // 10 = 1290. Widening before the multiplication keeps the index from overflowing 32 bits.
    view[size_t(y) * size_t(width) + size_t(x)] = 0xFFFFFFFF;
  }
}

void draw_points(const FrameParts& frame) {
  draw_points(frame.mesh, frame.buffers.renderView, frame.layout.viewWidth, frame.layout.viewHeight);
}

// Each line runs from the screen position along the view normal's x and y, so it shortens as the
// normal turns along the view axis: (0.6, 0, 0.8) draws 18 pixels to the right.
void draw_normals(const MeshStore& mesh, NormalsMode mode, uint32_t* view, int32_t width, int32_t height) {
  if (mode == NormalsMode::Off || !mesh.screenVertices || !view) return;
  RunTarget t;
  t.view = view;
  t.width = width;
  t.height = height;
  t.colour = 0x000000FF;
  constexpr float kLength = 30.f;  // pixels per unit normal, whatever the zoom
  if (mode == NormalsMode::Faces) {
    if (!mesh.faces || !mesh.viewFaceNormals) return;
    const float third = 1.f / 3.f;
    for (uint32_t i = 0; i < mesh.faceCount; ++i) {
      const Face& f = mesh.faces[i];
      // The corners index screenVertices below, so a face naming a vertex past the count is
      // skipped and the rest are still drawn.
      if (f.a >= mesh.vertexCount || f.b >= mesh.vertexCount || f.c >= mesh.vertexCount) continue;
      const Vec3& p0 = mesh.screenVertices[f.a];
      const Vec3& p1 = mesh.screenVertices[f.b];
      const Vec3& p2 = mesh.screenVertices[f.c];
      // The line starts at the mean of the projected corners: x of 0, 30 and 60 gives 30.
      float cx = (p0.x + p1.x + p2.x) * third, cy = (p0.y + p1.y + p2.y) * third;
      const Vec3& n = mesh.viewFaceNormals[i];
      draw_line(end_at(cx, cy), end_at(cx + kLength * n.x, cy + kLength * n.y), RunKind::Constant, t);
    }
  } else {
    // Every mode other than Off and Faces comes here.
    if (!mesh.viewVertexNormals) return;
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
      const Vec3& p = mesh.screenVertices[i];
      const Vec3& n = mesh.viewVertexNormals[i];
      draw_line(end_at(p.x, p.y), end_at(p.x + kLength * n.x, p.y + kLength * n.y), RunKind::Constant, t);
    }
  }
}

void draw_normals(const FrameParts& frame, NormalsMode mode) {
  draw_normals(frame.mesh, mode, frame.buffers.renderView, frame.layout.viewWidth,
               frame.layout.viewHeight);
}

}  // namespace tv
