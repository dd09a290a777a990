// Vertex welding. The pairs are compared as the plain double loop does (every eligible j in
// ascending order against every other eligible i), but candidates come from a grid over
// the target area: the cells are at least the tolerance wide, so every i that can pass the
// test for j lies in the cells spanned by [S[j] - tol, S[j] + tol] on x and y, and the exact
// test then decides. Welding i to j touches only the corners that hold i, so the welds of
// one j do not depend on each other's order, and the result equals the double loop's.
#include "mesh/weld.h"

#include <cmath>

#include "core/memory.h"
#include "mesh/chunks.h"
#include "mesh/unused_vertices.h"

namespace tv {
namespace {

// The grid keeps at most this many cells along an axis; a tiny tolerance then gets wider
// cells (still correct, only more candidates per cell).
constexpr uint32_t kMaxCellsPerAxis = 1024;

struct Axis {
  float origin = 0, width = 1;  // cell = floor((x - origin) / width), clamped to 0..cells-1
  uint32_t cells = 1;
  bool used = false;

  void setup(bool inMask, float lo, float hi, float tol) {
    used = false;
    cells = 1;
    const float span = hi - lo;
    if (!inMask || !(span > 0) || !std::isfinite(span)) return;
    float w = tol;
    if (span / w > float(kMaxCellsPerAxis)) w = span / float(kMaxCellsPerAxis);
    if (!(w > 0) || !std::isfinite(w)) return;
    origin = lo;
    width = w;
    cells = uint32_t(std::fmin(std::floor(span / w) + 1, float(kMaxCellsPerAxis) + 1));
    used = true;
  }
  // Monotone in x (each step is a correctly rounded operation or a floor), so x <= y gives
  // cell(x) <= cell(y): the test's own bounds, put through this, bracket every match.
  uint32_t cell(float x) const {
    if (!used) return 0;
    const float c = std::floor((x - origin) / width);
    if (!(c > 0)) return 0;
    if (c >= float(cells - 1)) return cells - 1;
    return uint32_t(c);
  }
};

// Marks in `done` every vertex that cannot weld: outside the target area or not finite on a
// tested axis (a non-number or an infinity never passes the test, neither as j nor as i).
// Returns the number of the others.
uint32_t mark_ineligible(const Vec3* S, uint32_t nv, uint32_t mask, const float (&tmin)[2], const float (&tmax)[2],
                         uint8_t* done) {
  uint32_t eligible = 0;
  for (uint32_t i = 0; i < nv; ++i) {
    const Vec3& p = S[i];
    bool in = tmin[0] <= p.x && p.x < tmax[0] && tmin[1] <= p.y && p.y < tmax[1];
    if (in && (mask & 4) && !std::isfinite(p.z)) in = false;
    if (in && !(std::isfinite(p.x) && std::isfinite(p.y))) in = false;
    if (in) ++eligible;
    else bit_set(done, i);
  }
  return eligible;
}

// The eligible vertices by grid cell: cell c holds items[cellStart[c] .. cellEnd[c]), in
// ascending vertex order.
struct CellGrid {
  Axis ax, ay;
  uint32_t* cellStart = nullptr;
  uint32_t* cellEnd = nullptr;
  uint32_t* items = nullptr;
  uint32_t* cellOf = nullptr;  // per vertex: its cell (eligible vertices only)

  // The blocks, from `scratch`; false when one cannot be had.
  bool allocate(ScratchScope& scratch, uint32_t eligible, uint32_t nv) {
    const uint32_t cellCount = ax.cells * ay.cells;
    cellStart = scratch.array<uint32_t>(size_t(cellCount) + 2);
    cellEnd = cellStart ? scratch.array<uint32_t>(size_t(cellCount) + 2) : nullptr;
    items = cellEnd ? scratch.array<uint32_t>(size_t(eligible), 16) : nullptr;
    cellOf = items ? scratch.array<uint32_t>(size_t(nv), 16) : nullptr;
    return cellOf != nullptr;
  }
  // Counting sort of the eligible vertices into their cells.
  void fill(const Vec3* S, uint32_t nv, const uint8_t* done) {
    for (uint32_t i = 0; i < nv; ++i)
      if (!bit_test(done, i)) {
        cellOf[i] = ay.cell(S[i].y) * ax.cells + ax.cell(S[i].x);
        ++cellEnd[cellOf[i]];
      }
    for (uint32_t c = 0, sum = 0; c < ax.cells * ay.cells; ++c) {
      cellStart[c] = sum;
      sum += cellEnd[c];
      cellEnd[c] = cellStart[c];
    }
    for (uint32_t i = 0; i < nv; ++i)
      if (!bit_test(done, i)) items[cellEnd[cellOf[i]]++] = i;
  }
};

// Every eligible j in ascending order takes over every other eligible i that passes the test
// against it: i's faces name j instead, and i is marked done.
void weld_pairs(MeshStore& s, CellGrid& g, float tol, uint32_t mask, uint8_t* done) {
  const Vec3* S = s.screenVertices;
  auto passes = [&](const Vec3& j, const Vec3& i) {
    if ((mask & 1) && !(j.x - tol <= i.x && i.x < j.x + tol)) return false;
    if ((mask & 2) && !(j.y - tol <= i.y && i.y < j.y + tol)) return false;
    if ((mask & 4) && !(j.z - tol <= i.z && i.z < j.z + tol)) return false;
    return true;
  };
  const uint32_t* start = s.incidenceStart;
  const uint32_t* facesOf = s.incidenceFaces;
  for (uint32_t j = 0; j < s.vertexCount && tol > 0; ++j) {
    if (bit_test(done, j)) continue;
    const Vec3 pj = S[j];
    const uint32_t x0 = g.ax.cell(pj.x - tol), x1 = g.ax.cell(pj.x + tol);
    const uint32_t y0 = g.ay.cell(pj.y - tol), y1 = g.ay.cell(pj.y + tol);
    for (uint32_t cy = y0; cy <= y1; ++cy)
      for (uint32_t cx = x0; cx <= x1; ++cx) {
        const uint32_t c = cy * g.ax.cells + cx;
        // Vertices already welded away are dropped from the cell as it is walked, so each
        // is skipped at most once more.
        uint32_t out = g.cellStart[c];
        for (uint32_t r = g.cellStart[c]; r < g.cellEnd[c]; ++r) {
          const uint32_t i = g.items[r];
          if (bit_test(done, i)) continue;
          if (i != j && passes(pj, S[i])) {
            for (uint32_t q = start[i]; q < start[i + 1]; ++q) {
              Face& f = s.faces[facesOf[q]];
              for (int k = 0; k < 3; ++k)
                if (f[k] == i) f[k] = j;
            }
            bit_set(done, i);
            continue;
          }
          g.items[out++] = i;
        }
        g.cellEnd[c] = out;
      }
  }
}

}  // namespace

void weld_vertices(MeshStore& s, float tol, uint32_t mask, const float (&tmin)[2], const float (&tmax)[2]) {
  Reporter& rep = *s.reporter;
  rep.show_message("Remove redundant vertices ..");
  MessageGuard clearMessage(rep);
  ScratchScope scratch;
  uint8_t* done = scratch.array<uint8_t>(size_t(s.vertexCount) / 8 + 120);
  if (!done) {
    report_memory_fail(rep);
    return;
  }
  if (!detect_chunks(s, ChunkForm::ListOnly, true)) return;
  rep.show_message("Remove redundant vertices ..");
  const uint32_t nv = s.vertexCount;
  const Vec3* S = s.screenVertices;
  if (!S) {
    release_incidence_list(s);
    return;
  }
  const uint32_t eligible = mark_ineligible(S, nv, mask, tmin, tmax, done);
  CellGrid grid;
  grid.ax.setup(mask & 1, tmin[0], tmax[0], tol);
  grid.ay.setup(mask & 2, tmin[1], tmax[1], tol);
  if (!grid.allocate(scratch, eligible, nv)) {
    release_incidence_list(s);
    report_memory_fail(rep);
    return;
  }
  grid.fill(S, nv, done);
  weld_pairs(s, grid, tol, mask, done);
  // cellOf becomes the renumbering table: every block was in hand before the first weld.
  s.vertexCount = remove_unused_vertices(s.faces, s.vertices, s.faceCount, nv, rep, grid.cellOf);
  release_incidence_list(s);
}

}  // namespace tv
