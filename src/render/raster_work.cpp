// The per-frame arrays the rasteriser threads share, and the parts they draw.
#include "render/raster_work.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/prefetch.h"
#include "render/frame_parts.h"
#include "render/raster_setup.h"

namespace tv {

namespace {

inline uint32_t face_chunks(uint32_t faceCount) { return (faceCount + RasterWork::kChunk - 1) / RasterWork::kChunk; }

inline uint32_t pack_screen(const Vec3& s) {
  return uint32_t(uint16_t(round_saturate16(s.x))) | uint32_t(uint16_t(round_saturate16(s.y))) << 16;
}

// The band of quadrant region r that holds row y (rows outside go to the nearest band).
inline int band_of(const Region& r, int32_t y) {
  const int32_t last = std::max(r.bottom - r.top - 1, 0);
  return int(std::clamp(y - r.top, 0, last) / RasterWork::kBandRows);
}

// The bounding box of a face's rounded screen positions (the same rounding as packedScreen, done
// here so the faces need not wait for the vertices).
struct FaceBox {
  int32_t minY, maxY, minX, maxX;
  // As RasterScratch::faceRows holds it.
  uint32_t rows() const { return uint32_t(uint16_t(minY)) | uint32_t(uint16_t(maxY)) << 16; }
  int32_t middle() const { return minY + (maxY - minY) / 2; }
  // The face's work: a set-up worth some pixels, and half its box (faces are small; a large one
  // only makes the estimate rougher).
  uint64_t cost() const {
    const uint64_t rows = uint64_t(std::min(maxY - minY, 4096)), columns = uint64_t(std::min(maxX - minX, 4096));
    return 16 + rows * columns / 2;
  }
};

inline FaceBox face_box(const MeshStore& m, const Face& face) {
  const IntVertex a = unpack_screen(pack_screen(m.screenVertices[face.a])),
                  b = unpack_screen(pack_screen(m.screenVertices[face.b])),
                  c = unpack_screen(pack_screen(m.screenVertices[face.c]));
  return {std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}), std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x})};
}

// The faces lie scattered over the vertex arrays: the binning asks for the screen positions of
// a face some way ahead (only of a face whose corners are all there).
inline void prefetch_screen_corners(const MeshStore& m, const Face& ahead) {
  if (ahead.a < m.vertexCount && ahead.b < m.vertexCount && ahead.c < m.vertexCount)
    prefetch_corners(m.screenVertices, ahead);
}

constexpr uint32_t kNoRows = 0x80008000u;  // faceRows of a face that touches no row

// The rows the band rasteriser draws: its two bands together, or the whole view for one thread.
Region band_rows(const FrameParts& p, const RasterWork& work) {
  const int w = p.layout.viewWidth, h = p.layout.viewHeight;
  if (work.targetParts <= 1) return band_region(w, h, -1);
  return {band_region(w, h, 0).top, band_region(w, h, 1).bottom, 0, w};
}

// The band rasteriser's chunk of faces: rows and work, the whole height in bandWork[0]; culled
// and damaged faces touch no row.
void prepare_band_chunk(const FrameParts& p, RasterWork& work, uint32_t begin, uint32_t end) {
  MeshStore& m = p.mesh;
  RasterScratch& v = p.raster;
  const Region view = band_rows(p, work);
  uint64_t bands[RasterWork::kMaxBands];
  const int bandCount = std::min(band_of(view, view.bottom) + 1, RasterWork::kMaxBands);
  std::fill_n(bands, bandCount, uint64_t(0));
  for (uint32_t f = begin; f < end; ++f) {
    const Face& face = m.faces[f];
    if (f + kFetchAhead < end) prefetch_screen_corners(m, m.faces[f + kFetchAhead]);
    v.faceRows[f] = kNoRows;
    if (work.culling && !std::signbit(m.viewFaceNormals[f].z)) continue;
    if (face.a >= m.vertexCount || face.b >= m.vertexCount || face.c >= m.vertexCount) continue;
    const FaceBox box = face_box(m, face);
    v.faceRows[f] = box.rows();
    if (box.maxY <= view.top || box.minY >= view.bottom) continue;
    bands[std::min(band_of(view, box.middle()), bandCount - 1)] += box.cost();
  }
  for (int band = 0; band < bandCount; ++band)
    if (bands[band]) work.bandWork[0][band].fetch_add(bands[band], std::memory_order_relaxed);
}

void prepare_chunk(const FrameParts& p, RasterWork& work, uint32_t chunk) {
  MeshStore& m = p.mesh;
  RasterScratch& v = p.raster;
  if (chunk < work.vertexChunks) {
    const uint32_t begin = chunk * RasterWork::kChunk, end = std::min(begin + RasterWork::kChunk, m.vertexCount);
    for (uint32_t i = begin; i < end; ++i) v.packedScreen[i] = pack_screen(m.screenVertices[i]);
    return;
  }
  const uint32_t faceChunk = chunk - work.vertexChunks;
  const uint32_t begin = faceChunk * RasterWork::kChunk;
  const uint32_t end = std::min(begin + RasterWork::kChunk, m.faceCount);
  if (!work.quadrants) {
    prepare_band_chunk(p, work, begin, end);
    return;
  }
  const int32_t w = p.layout.viewWidth, h = p.layout.viewHeight, hw = w / 2, hh = h / 2;
  const Region quadrants[4] = {quadrant_region(w, h, 0), quadrant_region(w, h, 1), quadrant_region(w, h, 2),
                               quadrant_region(w, h, 3)};
  uint32_t* lists[4];
  for (int q = 0; q < 4; ++q) lists[q] = v.quadrantFaces.data() + size_t(q) * m.faceCount + begin;
  uint32_t counts[4] = {0, 0, 0, 0};
  // This chunk's work per band, added to the shared estimate at the end; only the bands the
  // quadrants have are cleared and read.
  uint64_t bands[4][RasterWork::kMaxBands];
  int bandCount[4];
  for (int q = 0; q < 4; ++q) {
    bandCount[q] = std::min(band_of(quadrants[q], quadrants[q].bottom) + 1, RasterWork::kMaxBands);
    std::fill_n(bands[q], bandCount[q], uint64_t(0));
  }
  for (uint32_t f = begin; f < end; ++f) {
    const Face& face = m.faces[f];
    if (f + kFetchAhead < end) prefetch_screen_corners(m, m.faces[f + kFetchAhead]);
    // A face naming a vertex past the count (a damaged mesh) touches no quadrant.
    if (face.a >= m.vertexCount || face.b >= m.vertexCount || face.c >= m.vertexCount) continue;
    const FaceBox box = face_box(m, face);
    const bool top = box.minY < hh && box.maxY > 0, bottom = box.maxY > hh && box.minY < h;
    const bool left = box.minX < hw && box.maxX > 0, right = box.maxX > hw && box.minX < w;
    const uint32_t mask = uint32_t((top && left) | (top && right) << 1 | (bottom && left) << 2 | (bottom && right) << 3);
    v.faceRows[f] = box.rows();
    // Branch-free appends: the slot is written either way and kept only when the bit is set.
    for (int q = 0; q < 4; ++q) {
      lists[q][counts[q]] = f;
      counts[q] += (mask >> q) & 1;
    }
    if (!mask) continue;
    // The face's work goes to the band of its middle row.
    const uint64_t cost = box.cost();
    const int32_t middle = box.middle();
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

// Cuts every quadrant (for the band rasteriser, its rows of the view) into parts of whole bands
// holding about the same work, the largest parts first. A one-thread band model and views
// taller than the estimate's bands keep their regions whole.
void cut_parts(const FrameParts& p, RasterWork& work) {
  RasterParts& parts = work.parts;
  parts.count = 0;
  parts.restart();
  const int32_t w = p.layout.viewWidth, h = p.layout.viewHeight;
  Region regions[4];
  int regionCount = 4;
  if (work.quadrants) {
    for (int q = 0; q < 4; ++q) regions[q] = quadrant_region(w, h, q);
  } else {
    regions[0] = band_rows(p, work);
    regionCount = 1;
  }
  uint64_t total = 0;
  for (int q = 0; q < regionCount; ++q)
    for (int band = 0; band < RasterWork::kMaxBands; ++band) total += work.bandWork[q][band].load(std::memory_order_relaxed);
  const int32_t tallest = work.quadrants ? h - h / 2 : h;
  const bool cut = work.targetParts > 1 && tallest <= RasterWork::kMaxBands * RasterWork::kBandRows;
  const uint64_t target = std::max<uint64_t>(total / work.targetParts, 1);
  for (int q = 0; q < regionCount; ++q) {
    const Region r = regions[q];
    const int index = work.quadrants ? q : -1;
    if (!cut || r.top >= r.bottom) {
      parts.part[parts.count++] = {index, r, 0};
      continue;
    }
    Region piece = r;
    uint64_t sum = 0;
    for (int band = 0; r.top + band * RasterWork::kBandRows < r.bottom; ++band) {
      sum += work.bandWork[q][band].load(std::memory_order_relaxed);
      const int32_t end = std::min(r.top + (band + 1) * RasterWork::kBandRows, r.bottom);
      // At most targetParts cuts happen in all (each needs a target's worth of work), so the
      // table, with one closing part per region, never fills.
      if ((sum >= target && parts.count + 1 < uint32_t(RasterParts::kMax)) || end == r.bottom) {
        piece.bottom = end;
        parts.part[parts.count++] = {index, piece, sum};
        piece.top = end;
        sum = 0;
      }
    }
  }
  std::stable_sort(parts.part, parts.part + parts.count,
                   [](const RasterPart& a, const RasterPart& b) { return a.work > b.work; });
}

}  // namespace

void size_raster_work(const FrameParts& p, const FrameSettings&, RasterWork& work) {
  MeshStore& m = p.mesh;
  RasterScratch& v = p.raster;
  if (v.packedScreen.size() < m.vertexCount) v.packedScreen.resize(m.vertexCount);
  if (v.faceRows.size() < m.faceCount) v.faceRows.resize(m.faceCount);
  if (v.partFaces.size() < kPartFaceLists) v.partFaces.resize(kPartFaceLists);
  const uint32_t faceChunks = face_chunks(m.faceCount);
  if (work.quadrants) {
    if (v.quadrantFaces.size() < 4 * size_t(m.faceCount)) v.quadrantFaces.resize(4 * size_t(m.faceCount));
    if (v.quadrantChunkCounts.size() < 4 * size_t(faceChunks)) v.quadrantChunkCounts.resize(4 * size_t(faceChunks));
  }
  work.vertexChunks = (m.vertexCount + RasterWork::kChunk - 1) / RasterWork::kChunk;
  work.total = work.vertexChunks + faceChunks;
  if (work.total == 0) {  // nothing for the workers to fill out: the parts are there at once
    cut_parts(p, work);
    work.partsReady.store(true, std::memory_order_release);
  }
}

void size_band_work(const FrameParts& p, const FrameSettings& s, RasterWork& work) {
  work.quadrants = false;
  work.culling = s.culling;
  work.targetParts = s.model.threads > 1 ? 8 : 1;  // about four parts per thread
  size_raster_work(p, s, work);
}

bool raster_work_ready(const FrameParts& p) {
  const MeshStore& m = p.mesh;
  const RasterScratch& v = p.raster;
  return m.derived_ready() && v.packedScreen.size() >= m.vertexCount && v.faceRows.size() >= m.faceCount &&
         v.quadrantFaces.size() >= 4 * size_t(m.faceCount) &&
         v.quadrantChunkCounts.size() >= 4 * size_t(face_chunks(m.faceCount)) &&
         v.partFaces.size() >= kPartFaceLists;
}

void share_raster_work(const FrameParts& p, RasterWork& work) {
  for (uint32_t c; (c = work.next.fetch_add(1, std::memory_order_relaxed)) < work.total;) {
    prepare_chunk(p, work, c);
    // The worker that finishes the last chunk sees every other chunk's work and cuts the parts.
    if (work.done.fetch_add(1, std::memory_order_acq_rel) + 1 == work.total) {
      cut_parts(p, work);
      work.partsReady.store(true, std::memory_order_release);
    }
  }
  // Every chunk is claimed; the ones still running belong to threads that are running.
  while (!work.partsReady.load(std::memory_order_acquire)) std::this_thread::yield();
}

}  // namespace tv
