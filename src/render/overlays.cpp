// Overlays drawn over the frame: motion blur, the edit markers and the pick ids they write, the
// lattice's control net with its own line walker, the edge, chunk and inside-vertex marks and
// the target area with its handle mask.
#include "render/overlays.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "core/draw.h"
#include "core/math.h"
#include "render/lines.h"
#include "render/span_util.h"

namespace tv {

namespace {

constexpr uint32_t kYellow = 0x00FFFF00u, kGreen = 0x0000FF00u, kInsideMark = 0x000FFFFFu;

struct ViewSize {
  int32_t w, h;
};
ViewSize view_size(const FrameParts& p) { return {int32_t(p.layout.viewWidth), int32_t(p.layout.viewHeight)}; }

// Rounded to the nearest integer (ties to even); non-numbers and huge values become INT32_MIN,
// which every bound below rejects.
inline int32_t rounded(float v) { return cvt_round(v); }

// The 6 x 6 square of rows y - 3 .. y + 2 and columns x - 3 .. x + 2, in the view and (id >= 0
// or always) in the pick buffer. The callers have checked the bounds.
void fill_marker(const FrameParts& p, int32_t x, int32_t y, uint32_t colour, int32_t id) {
  const int32_t w = p.layout.viewWidth;
  uint32_t* view = p.buffers.renderView;
  int32_t* pick = p.buffers.pick;
  for (int32_t r = y - 3; r <= y + 2; ++r)
    for (int32_t c = x - 3; c <= x + 2; ++c) {
      const size_t i = size_t(r) * size_t(w) + size_t(c);
      view[i] = colour;
      if (pick) pick[i] = id;
    }
}

void clear_pick(const FrameParts& p) {
  if (p.buffers.pick) std::fill_n(p.buffers.pick, size_t(p.layout.viewWidth) * p.layout.viewHeight, -1);
}

// The edit markers' bounds: 4 < x < width - 4 and 4 < y < height - 4.
inline bool inside_edit_bounds(const ViewSize& v, int32_t x, int32_t y) {
  return 4 < x && x < v.w - 4 && 4 < y && y < v.h - 4;
}

inline uint16_t rotate_right16(uint16_t v, int n) { return uint16_t((v >> n) | (v << (16 - n))); }

// The control net's line walker: the line walker's rows and 16.16 steps, but x starts half a
// pixel on (x_start * 65536 + 0x7FFF) so runs round to the nearest column, there is no depth,
// and a run is drawn only when its row lies in [1, height - 4] and both its x in [1, width - 4].
void draw_net_line(const FrameParts& p, int32_t xs, int32_t ys, int32_t xe, int32_t ye) {
  const ViewSize v = view_size(p);
  if (ys >= ye) std::swap(xs, xe), std::swap(ys, ye);
  const int64_t n = int64_t(ye) - ys + 1;
  const int64_t slope = (int64_t(xe - xs) * 65536) / n;
  uint32_t x = uint32_t(int64_t(xs) * 65536 + 0x7FFF);
  uint32_t* view = p.buffers.renderView;
  for (int64_t k = 0; k < n; ++k) {
    const uint32_t next = uint32_t(int64_t(x) + slope);
    const int64_t row = ys + k;
    // Logical shifts: a negative x lands far past the right edge and its run is dropped.
    const int64_t x0 = x >> 16, x1 = next >> 16;
    x = next;
    if (row < 1 || row > v.h - 4 || x0 < 1 || x0 > v.w - 4 || x1 < 1 || x1 > v.w - 4) continue;
    uint32_t* line = view + size_t(row) * size_t(v.w);
    const int64_t lo = std::min(x0, x1), hi = std::max(x0, x1);
    if (lo == hi) line[lo] = kGreen;
    for (int64_t c = lo; c < hi; ++c) line[c] = kGreen;
  }
}

}  // namespace

void draw_motion_blur(const FrameParts& p) {
  const ViewSize v = view_size(p);
  uint32_t* view = p.buffers.renderView;
  if (!view || v.w < 8 || v.h < 4) return;
  std::fill_n(view, size_t(v.w), 0u);
  // Four pixels at a time in memory order over rows 1 .. height - 4: each byte becomes
  // avg(avg(below, above), avg(left, right)) - 1 (saturating), with left and right four
  // columns away. In place, so `above` and `left` are already this frame's values; the width is
  // a multiple of four, so the groups never straddle a row.
  const size_t first = size_t(v.w), end = size_t(v.h - 3) * size_t(v.w);
  const __m128i one = _mm_set1_epi8(1);
  for (size_t i = first; i < end; i += 4) {
    auto at = [&](size_t j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(view + j)); };
    const __m128i vertical = _mm_avg_epu8(at(i + size_t(v.w)), at(i - size_t(v.w)));
    const __m128i horizontal = _mm_avg_epu8(at(i - 4), at(i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(view + i), _mm_subs_epu8(_mm_avg_epu8(vertical, horizontal), one));
  }
  std::fill_n(view + end, size_t(v.w), 0u);
}

void draw_marker(const FrameParts& p, const Vec3& point, uint32_t colour, int32_t id) {
  const ViewSize v = view_size(p);
  const int32_t x = rounded(point.x), y = rounded(point.y);
  if (!p.buffers.renderView || !(5 < x && x <= v.w - 4 && 5 < y && y <= v.h - 4)) return;
  fill_marker(p, x, y, colour, id);
}

void draw_point_markers(const FrameParts& p, const Vec3* points, uint32_t lastIndex) {
  const ViewSize v = view_size(p);
  if (!p.buffers.renderView || !points) return;
  for (uint32_t i = 0; i <= lastIndex; ++i) {
    const int32_t x = rounded(points[i].x), y = rounded(points[i].y);
    if (4 <= x && x < v.w - 4 && 4 <= y && y < v.h - 4) fill_marker(p, x, y, kYellow, int32_t(i));
    if (i == UINT32_MAX) break;
  }
}

void draw_edit_markers(const FrameParts& p, const FrameSettings& settings) {
  const MeshStore& m = p.mesh;
  const ViewSize v = view_size(p);
  if (!p.buffers.renderView || !m.screenVertices) return;
  switch (settings.edit) {
    case EditMode::Vertex: {
      const bool culling = settings.culling;
      for (uint32_t i = 0; i < m.vertexCount; ++i) {
        if (culling && !(m.viewVertexNormals && std::signbit(m.viewVertexNormals[i].z))) continue;
        const int32_t x = rounded(m.screenVertices[i].x), y = rounded(m.screenVertices[i].y);
        if (inside_edit_bounds(v, x, y)) fill_marker(p, x, y, kYellow, int32_t(i));
      }
      break;
    }
    case EditMode::Face:
      for (uint32_t f = 0; f < m.faceCount; ++f) {
        const Face& face = m.faces[f];
        if (face.a >= m.vertexCount || face.b >= m.vertexCount || face.c >= m.vertexCount) continue;
        const Vec3 &a = m.screenVertices[face.a], &b = m.screenVertices[face.b], &c = m.screenVertices[face.c];
        const int32_t x = rounded((a.x + b.x + c.x) * 0.33333334f), y = rounded((a.y + b.y + c.y) * 0.33333334f);
        if (inside_edit_bounds(v, x, y)) fill_marker(p, x, y, kYellow, int32_t(f));
      }
      break;
    case EditMode::Edge:
      if (!m.edges) break;
      for (uint32_t e = 0; e < m.edgeCount; ++e) {
        const Edge& edge = m.edges[e];
        if (edge.lo >= m.vertexCount || edge.hi >= m.vertexCount) continue;
        const Vec3 &a = m.screenVertices[edge.lo], &b = m.screenVertices[edge.hi];
        draw_marker(p, {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, 0.f}, kYellow, int32_t(e));
      }
      break;
    case EditMode::Off: break;
  }
}

void draw_control_net(const FrameParts& p, const FrameSettings& settings) {
  const LatticeMode mode = settings.lattice;
  if (mode == LatticeMode::Off || !p.buffers.renderView) return;
  clear_pick(p);
  LatticeState& l = p.lattice;
  const PointerState& ps = p.pointer;
  if (ps.controlDrag == 1 && ps.controlPointIndex < kLatticePoints) {
    Vec3& s = l.screenPoints[ps.controlPointIndex];
    s.x += float(ps.controlDragPoint.x - ps.controlDragStart.x);
    s.y += float(ps.controlDragPoint.y - ps.controlDragStart.y);
  }
  const int patches = mode == LatticeMode::Patch ? 1 : 4;
  auto point = [&](uint16_t index, int32_t& x, int32_t& y) {
    const Vec3& s = l.screenPoints[index < kLatticePoints ? index : 0];
    x = rounded(s.x), y = rounded(s.y);
  };
  for (int k = 0; k < patches; ++k) {
    const LatticePatch& patch = l.patches[k];
    auto line = [&](int i, int j) {
      int32_t xa, ya, xb, yb;
      point(patch[i], xa, ya), point(patch[j], xb, yb);
      // The rounded point of a non-number is INT32_MIN: such a line has no row in the view.
      if (xa == INT32_MIN || ya == INT32_MIN || xb == INT32_MIN || yb == INT32_MIN) return;
      draw_net_line(p, xa, ya, xb, yb);
    };
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) line(4 * r + c, 4 * r + c + 1);
    for (int i = 0; i < 12; ++i) line(i, i + 4);
  }
  for (int k = 0; k < patches; ++k)
    for (uint16_t index : l.patches[k])
      if (index < kLatticePoints) draw_marker(p, l.screenPoints[index], kYellow, int32_t(index));
}

void draw_edge_marks(const FrameParts& p, const FrameSettings& settings) {
  const MeshStore& m = p.mesh;
  if (!m.edges || !m.screenVertices || !p.buffers.renderView) return;
  RunTarget t;
  t.view = p.buffers.renderView;
  t.width = p.layout.viewWidth;
  t.height = p.layout.viewHeight;
  t.colour = kGreen;
  auto mark = [&](const uint8_t* set) {
    for (uint32_t e = 0; e < m.edgeCount; ++e) {
      if (!bit_test(set, e)) continue;
      const Edge& edge = m.edges[e];
      if (edge.lo >= m.vertexCount || edge.hi >= m.vertexCount) continue;
      const Vec3 &a = m.screenVertices[edge.lo], &b = m.screenVertices[edge.hi];
      LineEnd ea, eb;
      ea.x = line_coordinate(a.x), ea.y = line_coordinate(a.y);
      eb.x = line_coordinate(b.x), eb.y = line_coordinate(b.y);
      draw_line(ea, eb, RunKind::Constant, t);
    }
  };
  if (settings.valence && m.singleUseEdges) mark(m.singleUseEdges);
  if (settings.collidedEdges && m.collidedEdges) mark(m.collidedEdges);
}

uint32_t chunk_marker_colour(Random& random, uint16_t chunk) {
  const uint16_t s0 = rotate_right16(chunk, 2);
  random.seed = s0;
  const uint16_t high = rotate_right16(uint16_t(-s0), 3);
  const uint16_t r1 = uint16_t(random_in_range(random, int16_t(s0), int16_t(high)));
  const uint16_t swapped = uint16_t((random.seed >> 8) | (random.seed << 8));
  const uint16_t r2 = uint16_t(random_in_range(random, int16_t(swapped), 255));
  return (uint32_t(r1) << 8) | (r2 & 0xFFu);
}

void draw_chunk_markers(const FrameParts& p) {
  MeshStore& m = p.mesh;
  if (m.chunkCount == 0 || !m.faceChunkIds || !m.screenVertices || !p.buffers.renderView) return;
  clear_pick(p);
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    const Face& face = m.faces[f];
    if (face.a >= m.vertexCount || face.b >= m.vertexCount || face.c >= m.vertexCount) continue;
    const uint16_t c = m.faceChunkIds[f];
    const uint32_t colour = chunk_marker_colour(p.random, c);
    const Vec3 &a = m.screenVertices[face.a], &b = m.screenVertices[face.b], &d = m.screenVertices[face.c];
    draw_marker(p, {(a.x + b.x + d.x) * 0.33333299f, (a.y + b.y + d.y) * 0.33333299f, 0.f}, colour, int32_t(c));
  }
}

void draw_inside_vertex_marks(const FrameParts& p) {
  const MeshStore& m = p.mesh;
  const ViewSize v = view_size(p);
  if (!m.insideVertices || !m.screenVertices || !p.buffers.renderView) return;
  for (uint32_t i = 0; i < m.vertexCount; ++i) {
    if (bit_test(m.insideVertices, i)) continue;  // a clear bit marks an inside vertex
    const int32_t x = rounded(m.screenVertices[i].x), y = rounded(m.screenVertices[i].y);
    if (!(4 <= x && x < v.w - 4 && 4 <= y && y < v.h - 4)) continue;
    for (int32_t r = y - 1; r <= y + 1; ++r)
      for (int32_t c = x - 1; c <= x + 1; ++c) p.buffers.renderView[size_t(r) * size_t(v.w) + size_t(c)] = kInsideMark;
  }
}

void draw_target_area(const FrameParts& p) {
  const ViewSize v = view_size(p);
  uint8_t* mask = p.buffers.areaHandleMask;
  if (!p.buffers.renderView) return;
  if (mask) std::fill_n(mask, p.buffers.sizes.areaHandleMask, uint8_t(0));
  const Layout& l = p.layout;
  const int32_t minX = rounded(l.targetAreaMin[0]), minY = rounded(l.targetAreaMin[1]);
  const int32_t maxX = rounded(l.targetAreaMax[0]), maxY = rounded(l.targetAreaMax[1]);
  // The outline routine checks only its first corner: both must lie in the view.
  auto in_view = [&](int32_t x, int32_t y) { return 0 <= x && x < v.w && 0 <= y && y < v.h; };
  if (in_view(minX, minY) && in_view(maxX, maxY))
    draw_outline(p.buffers.renderView, v.w, kGreen, {int16_t(minX), int16_t(minY)}, {int16_t(maxX), int16_t(maxY)},
                 {int16_t(v.w - 1), int16_t(v.h - 1)});
  // Handle 2 (the targetAreaMin corner), then handle 1 (targetAreaMax); bit 2p + handle of
  // pixel p.
  const struct {
    int32_t x, y;
    uint32_t handle;
  } corners[2] = {{minX, minY, 2}, {maxX, maxY, 1}};
  for (const auto& c : corners) {
    if (!(5 < c.x && c.x < v.w - 4 && 5 < c.y && c.y < v.h - 4)) continue;
    for (int32_t r = c.y - 3; r <= c.y + 2; ++r)
      for (int32_t x = c.x - 3; x <= c.x + 2; ++x) {
        const size_t i = size_t(r) * size_t(v.w) + size_t(x);
        p.buffers.renderView[i] = kYellow;
        if (mask) bit_set(mask, uint32_t(2 * i + c.handle));
      }
  }
}

}  // namespace tv
