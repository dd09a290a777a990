// Work the rasteriser threads share each frame.
//
// The rounded screen positions of the vertices, the rows each face's bounding box spans and, for
// the quadrant rasteriser, per quadrant the faces whose bounding box touches it, are made once
// per frame by all the threads together and then read by every pass.
//
// The threads then draw in parts: each quadrant (for the band rasteriser, each half of the view)
// is cut into bands of rows holding about the same amount of work (estimated from the faces'
// bounding boxes), and a thread that is done with one part claims the next one left, the
// largest first. A pixel lies in one part only and gets its faces in face order there, exactly
// as from a thread owning the whole quadrant or band, and a small object near the middle of the
// view, whose work sits in a few rows, is shared out among all the threads. Fur shades whole
// quadrants (its strands are bounded by the quadrant, not by the part): only its pre-pass runs
// in parts.
#pragma once
#include <atomic>
#include <cstdint>

#include "render/raster_scratch.h"
#include "render/raster.h"

namespace tv {

struct FrameParts;
class ShadowCaster;

inline IntVertex unpack_screen(uint32_t packed) { return {int16_t(packed & 0xFFFF), int16_t(packed >> 16)}; }

// A band of rows of one quadrant and the width of the quadrant (quadrant -1: of the whole view
// width, for the band rasteriser), and its estimated work.
struct RasterPart {
  int quadrant = 0;
  Region region{};
  uint64_t work = 0;
};

struct RasterParts {
  static constexpr int kMax = 64;
  RasterPart part[kMax];
  uint32_t count = 0;
  // A frame may hand its parts out twice (a pass over all parts before the drawing one); each
  // round claims from its own counter, so a late claim of the first round never takes a part of
  // the second.
  std::atomic<uint32_t> next[2] = {0, 0};
  // The next part nobody has claimed in `round`, and its index among the parts; false when none
  // is left.
  bool claim(RasterPart& out, uint32_t* index = nullptr, int round = 0) {
    const uint32_t i = next[round].fetch_add(1, std::memory_order_relaxed);
    if (i >= count) return false;
    out = part[i];
    if (index) *index = i;
    return true;
  }
  // Hands the parts out again from the first (only while no thread is claiming).
  void restart() {
    next[0].store(0, std::memory_order_relaxed);
    next[1].store(0, std::memory_order_relaxed);
  }
};

// RasterScratch::partFaces: one list per part, then one per quadrant (RasterParts::kMax + q).
constexpr size_t kPartFaceLists = RasterParts::kMax + 4;

struct RasterWork {
  static constexpr uint32_t kChunk = 4096;  // faces (or vertices) per chunk of the shared work
  static constexpr int kBandRows = 8;       // rows per band of the work estimate; parts are whole bands
  static constexpr int kMaxBands = 1024;    // per quadrant: views up to 16,384 rows
  // Set before size_raster_work. The band rasteriser's work (quadrants false) has no face lists,
  // leaves out the faces it culls and cuts the rows of its bands across the whole width.
  bool quadrants = true;
  bool culling = false;
  uint32_t targetParts = 24;  // about six parts per thread
  uint32_t vertexChunks = 0, total = 0;
  std::atomic<uint32_t> next{0}, done{0};
  std::atomic<bool> partsReady{false};
  // Depth peeling's count round: parts counted, and set once the fragment buffer is laid out.
  std::atomic<uint32_t> counted{0};
  std::atomic<bool> countsReady{false};
  // Models that shade whole quadrants (DrawModel::wholeQuadrants): per quadrant the parts whose
  // pre-pass is done, and the next quadrant to claim.
  std::atomic<uint32_t> quadrantPartsDone[4] = {0, 0, 0, 0};
  std::atomic<uint32_t> nextQuadrant{0};
  std::atomic<uint64_t> bandWork[4][kMaxBands] = {};
  RasterParts parts;
};

// On the calling thread, before the workers start: sizes the arrays of this frame's mesh.
void size_raster_work(const FrameParts& frame, const FrameSettings& settings, RasterWork& work);
// The same for the band rasteriser of the frame's draw model, on its thread count and culling.
void size_band_work(const FrameParts& frame, const FrameSettings& settings, RasterWork& work);
// In every worker: fills the arrays out in chunks claimed from a counter (a worker the runner had
// to run on the calling thread simply does every chunk left); the worker finishing the last
// chunk cuts the quadrants into parts; all wait until the parts are there. Calling it again
// afterwards returns at once.
void share_raster_work(const FrameParts& frame, RasterWork& work);
// True when this frame's arrays are sized for the mesh (size_raster_work ran).
bool raster_work_ready(const FrameParts& frame);

// Thread body of the quadrant models, once per part: the part's pre-pass and then its faces;
// caster: the ray-cast frame's shadow caster (null in any other frame); faces: the part's lists
// in the frame's scratch (RasterScratch::partFaces[index]); listed: the frame's count round made
// the part's list of drawn faces already (depth peeling).
void rasterise_quadrant(const FrameParts& frame, const FrameSettings& settings, const RasterPart& part,
                        const LightInputs& lights, const ShadowCaster* caster = nullptr, uint32_t index = 0,
                        bool listed = false);
// Thread body of the band models (draw models 0 to 8 and 10), once per part.
void rasterise_band(const FrameParts& frame, const FrameSettings& settings, const RasterPart& part,
                    const LightInputs& lights);

// True when a face's rows (as RasterScratch::faceRows holds them) meet the rows of region r.
inline bool spans_rows_of(uint32_t rows, const Region& r) {
  const int32_t minY = int16_t(rows & 0xFFFF), maxY = int16_t(rows >> 16);
  return maxY > r.top && minY < r.bottom;
}

// Calls fn(face) for every face whose bounding box touches the rows of the part, in face order
// (the band rasteriser's culled faces and faces naming vertices past the count touch nothing).
template <class Fn>
inline void for_each_band_face(const RasterScratch& v, uint32_t faceCount, const RasterPart& part, Fn fn) {
  const uint32_t* rows = v.faceRows.data();
  for (uint32_t f = 0; f < faceCount; ++f)
    if (spans_rows_of(rows[f], part.region)) fn(f);
}

// Calls fn(face) for every face whose bounding box touches the part, in face order (faces
// naming vertices past the count touch nothing).
template <class Fn>
inline void for_each_part_face(const RasterScratch& v, uint32_t faceCount, const RasterPart& part, Fn fn) {
  const uint32_t chunks = (faceCount + RasterWork::kChunk - 1) / RasterWork::kChunk;
  const uint32_t* rows = v.faceRows.data();
  for (uint32_t c = 0; c < chunks; ++c) {
    const uint32_t* list = v.quadrantFaces.data() + size_t(part.quadrant) * faceCount + size_t(c) * RasterWork::kChunk;
    const uint32_t n = v.quadrantChunkCounts[4 * size_t(c) + size_t(part.quadrant)];
    for (uint32_t i = 0; i < n; ++i)
      if (spans_rows_of(rows[list[i]], part.region)) fn(list[i]);
  }
}

}  // namespace tv
