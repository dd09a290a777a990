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

  // Eligible: inside the target area and finite on every tested axis (a non-number or an
  // infinity never passes the test, neither as j nor as i).
  uint32_t eligible = 0;
  for (uint32_t i = 0; i < nv; ++i) {
    const Vec3& p = S[i];
    bool in = tmin[0] <= p.x && p.x < tmax[0] && tmin[1] <= p.y && p.y < tmax[1];
    if (in && (mask & 4) && !std::isfinite(p.z)) in = false;
    if (in && !(std::isfinite(p.x) && std::isfinite(p.y))) in = false;
    if (in) ++eligible;
    else bit_set(done, i);
  }

  Axis ax, ay;
  ax.setup(mask & 1, tmin[0], tmax[0], tol);
  ay.setup(mask & 2, tmin[1], tmax[1], tol);
  const uint32_t cellCount = ax.cells * ay.cells;
  uint32_t* cellStart = scratch.array<uint32_t>(size_t(cellCount) + 2);
  uint32_t* cellEnd = cellStart ? scratch.array<uint32_t>(size_t(cellCount) + 2) : nullptr;
  uint32_t* items = cellEnd ? scratch.array<uint32_t>(size_t(eligible), 16) : nullptr;
  uint32_t* cellOf = items ? scratch.array<uint32_t>(size_t(nv), 16) : nullptr;
  if (!cellOf) {
    release_incidence_list(s);
    report_memory_fail(rep);
    return;
  }
  // Counting sort of the eligible vertices into their cells, ascending within each cell.
  for (uint32_t i = 0; i < nv; ++i)
    if (!bit_test(done, i)) {
      cellOf[i] = ay.cell(S[i].y) * ax.cells + ax.cell(S[i].x);
      ++cellEnd[cellOf[i]];
    }
  for (uint32_t c = 0, sum = 0; c < cellCount; ++c) {
    cellStart[c] = sum;
    sum += cellEnd[c];
    cellEnd[c] = cellStart[c];
  }
  for (uint32_t i = 0; i < nv; ++i)
    if (!bit_test(done, i)) items[cellEnd[cellOf[i]]++] = i;

  auto passes = [&](const Vec3& j, const Vec3& i) {
    if ((mask & 1) && !(j.x - tol <= i.x && i.x < j.x + tol)) return false;
    if ((mask & 2) && !(j.y - tol <= i.y && i.y < j.y + tol)) return false;
    if ((mask & 4) && !(j.z - tol <= i.z && i.z < j.z + tol)) return false;
    return true;
  };
  const uint32_t* start = s.incidenceStart;
  const uint32_t* facesOf = s.incidenceFaces;
  for (uint32_t j = 0; j < nv && tol > 0; ++j) {
    if (bit_test(done, j)) continue;
    const Vec3 pj = S[j];
    const uint32_t x0 = ax.cell(pj.x - tol), x1 = ax.cell(pj.x + tol);
    const uint32_t y0 = ay.cell(pj.y - tol), y1 = ay.cell(pj.y + tol);
    for (uint32_t cy = y0; cy <= y1; ++cy)
      for (uint32_t cx = x0; cx <= x1; ++cx) {
        const uint32_t c = cy * ax.cells + cx;
        // Vertices already welded away are dropped from the cell as it is walked, so each
        // is skipped at most once more.
        uint32_t out = cellStart[c];
        for (uint32_t r = cellStart[c]; r < cellEnd[c]; ++r) {
          const uint32_t i = items[r];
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
          items[out++] = i;
        }
        cellEnd[c] = out;
      }
  }

  // cellOf becomes the renumbering table: every block was in hand before the first weld.
  s.vertexCount = remove_unused_vertices(s.faces, s.vertices, s.faceCount, nv, rep, cellOf);
  release_incidence_list(s);
}

}  // namespace tv
