// The per-frame arrays the quadrant threads share, and the parts they draw.
#include "render/quadrant_work.h"

#include <algorithm>
#include <thread>

#include "core/program.h"

namespace tv {

namespace {

inline uint32_t face_chunks(uint32_t faceCount) { return (faceCount + QuadrantWork::kChunk - 1) / QuadrantWork::kChunk; }

inline uint32_t pack_screen(const Vec3& s) {
  return uint32_t(uint16_t(round_saturate16(s.x))) | uint32_t(uint16_t(round_saturate16(s.y))) << 16;
}

// The band of quadrant region r that holds row y (rows outside go to the nearest band).
inline int band_of(const Region& r, int32_t y) {
  const int32_t last = std::max(r.bottom - r.top - 1, 0);
  return int(std::clamp(y - r.top, 0, last) / QuadrantWork::kBandRows);
}

void prepare_chunk(Program& p, QuadrantWork& work, uint32_t chunk) {
  MeshStore& m = p.mesh;
  ViewState& v = p.view;
  if (chunk < work.vertexChunks) {
    const uint32_t begin = chunk * QuadrantWork::kChunk, end = std::min(begin + QuadrantWork::kChunk, m.vertexCount);
    for (uint32_t i = begin; i < end; ++i) v.packedScreen[i] = pack_screen(m.screenVertices[i]);
    return;
  }
  const uint32_t faceChunk = chunk - work.vertexChunks;
  const uint32_t begin = faceChunk * QuadrantWork::kChunk;
  const uint32_t end = std::min(begin + QuadrantWork::kChunk, m.faceCount);
  const int32_t w = p.layout.viewWidth, h = p.layout.viewHeight, hw = w / 2, hh = h / 2;
  const Region quadrants[4] = {quadrant_region(w, h, 0), quadrant_region(w, h, 1), quadrant_region(w, h, 2),
                               quadrant_region(w, h, 3)};
  uint32_t* lists[4];
  for (int q = 0; q < 4; ++q) lists[q] = v.quadrantFaces.data() + size_t(q) * m.faceCount + begin;
  uint32_t counts[4] = {0, 0, 0, 0};
  // This chunk's work per band, added to the shared estimate at the end; only the bands the
  // quadrants have are cleared and read.
  uint64_t bands[4][QuadrantWork::kMaxBands];
  int bandCount[4];
  for (int q = 0; q < 4; ++q) {
    bandCount[q] = std::min(band_of(quadrants[q], quadrants[q].bottom) + 1, QuadrantWork::kMaxBands);
    std::fill_n(bands[q], bandCount[q], uint64_t(0));
  }
  for (uint32_t f = begin; f < end; ++f) {
    const Face& face = m.faces[f];
    // A face naming a vertex past the count (a damaged mesh) touches no quadrant.
    if (face.a >= m.vertexCount || face.b >= m.vertexCount || face.c >= m.vertexCount) continue;
    // The same rounding as packedScreen, done here so the faces need not wait for the vertices.
    const IntVertex a = unpack_screen(pack_screen(m.screenVertices[face.a])),
                    b = unpack_screen(pack_screen(m.screenVertices[face.b])),
                    c = unpack_screen(pack_screen(m.screenVertices[face.c]));
    const int32_t minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    const int32_t minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const bool top = minY < hh && maxY > 0, bottom = maxY > hh && minY < h;
    const bool left = minX < hw && maxX > 0, right = maxX > hw && minX < w;
    const uint32_t mask = uint32_t((top && left) | (top && right) << 1 | (bottom && left) << 2 | (bottom && right) << 3);
    v.faceRows[f] = uint32_t(uint16_t(minY)) | uint32_t(uint16_t(maxY)) << 16;
    // Branch-free appends: the slot is written either way and kept only when the bit is set.
    for (int q = 0; q < 4; ++q) {
      lists[q][counts[q]] = f;
      counts[q] += (mask >> q) & 1;
    }
    if (!mask) continue;
    // The face's work: a set-up worth some pixels, and half its bounding box, in the band of its
    // middle row (faces are small; a large one only makes the estimate rougher).
    const uint64_t rows = uint64_t(std::min(maxY - minY, 4096)), columns = uint64_t(std::min(maxX - minX, 4096));
    const uint64_t cost = 16 + rows * columns / 2;
    const int32_t middle = minY + (maxY - minY) / 2;
    for (int q = 0; q < 4; ++q) {
      if (!((mask >> q) & 1)) continue;
      bands[q][std::min(band_of(quadrants[q], middle), bandCount[q] - 1)] += cost;
    }
  }
  for (int q = 0; q < 4; ++q) {
    v.quadrantChunkCounts[4 * size_t(faceChunk) + q] = counts[q];
    for (int band = 0; band < bandCount[q]; ++band)
      if (bands[q][band]) work.bandWork[q][band].fetch_add(bands[q][band], std::memory_order_relaxed);
  }
}

// Cuts every quadrant into parts of whole bands holding about the same work, the largest parts
// first. Fur keeps its four quadrants whole.
void cut_parts(const Program& p, QuadrantWork& work, int drawModel) {
  QuadrantParts& parts = work.parts;
  parts.count = 0;
  parts.restart();
  const int32_t w = p.layout.viewWidth, h = p.layout.viewHeight;
  uint64_t total = 0;
  for (int q = 0; q < 4; ++q)
    for (int band = 0; band < QuadrantWork::kMaxBands; ++band) total += work.bandWork[q][band].load(std::memory_order_relaxed);
  // Views taller than the estimate's bands, and fur, are not cut.
  const bool cut = drawModel != 21 && (h - h / 2) <= QuadrantWork::kMaxBands * QuadrantWork::kBandRows;
  const uint64_t target = std::max<uint64_t>(total / QuadrantWork::kTargetParts, 1);
  for (int q = 0; q < 4; ++q) {
    const Region r = quadrant_region(w, h, q);
    if (!cut) {
      parts.part[parts.count++] = {q, r, 0};
      continue;
    }
    Region piece = r;
    uint64_t sum = 0;
    for (int band = 0; r.top + band * QuadrantWork::kBandRows < r.bottom; ++band) {
      sum += work.bandWork[q][band].load(std::memory_order_relaxed);
      const int32_t end = std::min(r.top + (band + 1) * QuadrantWork::kBandRows, r.bottom);
      // At most kTargetParts cuts happen in all (each needs a target's worth of work), so the
      // table, with one closing part per quadrant, never fills.
      if ((sum >= target && parts.count + 1 < uint32_t(QuadrantParts::kMax)) || end == r.bottom) {
        piece.bottom = end;
        parts.part[parts.count++] = {q, piece, sum};
        piece.top = end;
        sum = 0;
      }
    }
    if (r.top >= r.bottom) parts.part[parts.count++] = {q, r, 0};
  }
  std::stable_sort(parts.part, parts.part + parts.count,
                   [](const QuadrantPart& a, const QuadrantPart& b) { return a.work > b.work; });
}

}  // namespace

void size_quadrant_work(Program& p, QuadrantWork& work) {
  MeshStore& m = p.mesh;
  ViewState& v = p.view;
  if (v.packedScreen.size() < m.vertexCount) v.packedScreen.resize(m.vertexCount);
  if (v.faceRows.size() < m.faceCount) v.faceRows.resize(m.faceCount);
  const uint32_t faceChunks = face_chunks(m.faceCount);
  if (v.quadrantFaces.size() < 4 * size_t(m.faceCount)) v.quadrantFaces.resize(4 * size_t(m.faceCount));
  if (v.quadrantChunkCounts.size() < 4 * size_t(faceChunks)) v.quadrantChunkCounts.resize(4 * size_t(faceChunks));
  work.vertexChunks = (m.vertexCount + QuadrantWork::kChunk - 1) / QuadrantWork::kChunk;
  work.total = work.vertexChunks + faceChunks;
  if (work.total == 0) {  // nothing for the workers to fill out: the parts are there at once
    cut_parts(p, work, p.table.option(Id::DrModel));
    work.partsReady.store(true, std::memory_order_release);
  }
}

bool quadrant_work_ready(const Program& p) {
  const MeshStore& m = p.mesh;
  const ViewState& v = p.view;
  return m.derived_ready() && v.packedScreen.size() >= m.vertexCount && v.faceRows.size() >= m.faceCount &&
         v.quadrantFaces.size() >= 4 * size_t(m.faceCount) &&
         v.quadrantChunkCounts.size() >= 4 * size_t(face_chunks(m.faceCount));
}

void share_quadrant_work(Program& p, QuadrantWork& work) {
  for (uint32_t c; (c = work.next.fetch_add(1, std::memory_order_relaxed)) < work.total;) {
    prepare_chunk(p, work, c);
    // The worker that finishes the last chunk sees every other chunk's work and cuts the parts.
    if (work.done.fetch_add(1, std::memory_order_acq_rel) + 1 == work.total) {
      cut_parts(p, work, p.table.option(Id::DrModel));
      work.partsReady.store(true, std::memory_order_release);
    }
  }
  // Every chunk is claimed; the ones still running belong to threads that are running.
  while (!work.partsReady.load(std::memory_order_acquire)) std::this_thread::yield();
}

}  // namespace tv
