// The check report's marks.
#include "render/check_marks.h"

#include <algorithm>
#include <cmath>

namespace tv {
namespace {

// A line two pixels wide from a to b, clipped to the view.
void mark_line(uint32_t* view, int w, int h, const Vec3& a, const Vec3& b, uint32_t colour) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  // One step more than the longer side keeps samples at most a pixel apart and the divisor above
  // zero when a equals b: dx = 10, dy = 3 gives 11 steps. The 4096 cap bounds the loop for ends
  // far outside the view, at the price of gaps in such lines.
  const int steps = int(std::min(4096.0f, std::max(std::fabs(dx), std::fabs(dy)))) + 1;
  for (int i = 0; i <= steps; ++i) {
    const float t = float(i) / float(steps);
    const int x = int(std::lround(a.x + dx * t)), y = int(std::lround(a.y + dy * t));
    for (int oy = 0; oy < 2; ++oy)
      for (int ox = 0; ox < 2; ++ox) {
        const int px = x + ox, py = y + oy;
        if (px >= 0 && px < w && py >= 0 && py < h) view[size_t(py) * w + px] = colour;
      }
  }
}

// A square of 5 x 5 pixels round p.
void mark_point(uint32_t* view, int w, int h, const Vec3& p, uint32_t colour) {
  const int cx = int(std::lround(p.x)), cy = int(std::lround(p.y));
  for (int y = cy - 2; y <= cy + 2; ++y)
    for (int x = cx - 2; x <= cx + 2; ++x)
      if (x >= 0 && x < w && y >= 0 && y < h) view[size_t(y) * w + x] = colour;
}

}  // namespace

std::vector<std::string> check_mark_legend(const ReportOverlay::Marks& m) {
  std::vector<std::string> lines;
  auto add = [&](bool shown, const char* text) {
    if (shown) lines.push_back(text);
  };
  add(!m.boundaryEdges.empty(), "  red: boundary edges");
  add(!m.nonManifoldEdges.empty(), "  magenta: non-manifold edges");
  add(!m.nonManifoldVertices.empty(), "  yellow: non-manifold vertices");
  add(!m.degenerateFaces.empty(), "  cyan: degenerate faces");
  add(!m.windingConflicts.empty(), "  orange: winding conflicts");
  // The heading goes in last, so a report without marks yields an empty list, not a lone heading.
  if (!lines.empty()) lines.insert(lines.begin(), "Marked in the view:");
  return lines;
}

void draw_check_marks(const FrameParts& frame) {
  ReportOverlay& report = frame.report;
  ReportOverlay::Marks& marks = report.marks;
  const MeshStore& m = frame.mesh;
  if (marks.empty()) return;
  // The marks are indices into the checked mesh, so differing counts make them meaningless.
  // Clearing them through the reference empties the report's own copy, and later frames return at
  // the test above.
  if (report.lines.empty() || marks.vertexCount != m.vertexCount || marks.faceCount != m.faceCount) {
    marks = {};
    return;
  }
  uint32_t* view = frame.buffers.renderView;
  const int w = frame.layout.viewWidth, h = frame.layout.viewHeight;
  const Vec3* s = m.screenVertices;
  // Unlike the case above, the marks are kept here and can be drawn once there is a view.
  if (!view || !s || w <= 0 || h <= 0) return;
  const uint32_t nv = m.vertexCount;
  auto edges = [&](const std::vector<uint32_t>& pairs, uint32_t colour) {
    // Pairs lie flat: {4, 7, 7, 9} draws 4-7 and 7-9, and an odd last index is ignored.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
      if (pairs[i] < nv && pairs[i + 1] < nv) mark_line(view, w, h, s[pairs[i]], s[pairs[i + 1]], colour);
  };
  // Later marks overwrite earlier ones: on a shared pixel red covers magenta and orange, and
  // points cover lines.
  edges(marks.windingConflicts, kWindingMark);
  edges(marks.nonManifoldEdges, kNonManifoldEdgeMark);
  edges(marks.boundaryEdges, kBoundaryMark);
  for (uint32_t f : marks.degenerateFaces) {
    if (f >= m.faceCount) continue;
    const Face& fc = m.faces[f];
    if (fc.a >= nv || fc.b >= nv || fc.c >= nv) continue;
    // The mean of the corners gives a visible spot even when the face has collapsed to a line;
    // mark_point ignores z.
    const Vec3 centre = {(s[fc.a].x + s[fc.b].x + s[fc.c].x) / 3, (s[fc.a].y + s[fc.b].y + s[fc.c].y) / 3, 0};
    mark_point(view, w, h, centre, kDegenerateMark);
  }
  for (uint32_t v : marks.nonManifoldVertices)
    if (v < nv) mark_point(view, w, h, s[v], kNonManifoldVertexMark);
}

}  // namespace tv
