// The pre-passes of weighted transparency (four-layer depth, per part of a quadrant) and depth
// peeling (fragment counts, then the fragment buffer and its per-pixel slot arrays), the
// per-part fragment store pass, and the release of the fragment buffer after the frame.
//
// The pointer table of depth peeling lives in the nearest-depth buffer. It holds 32-bit slot
// offsets into the fragment buffer rather than addresses: a 64-bit address per pixel would not
// fit in a buffer sized for one float per pixel.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "core/parallel.h"
#include "render/frame_parts.h"
#include "render/raster_setup.h"
#include "render/raster_work.h"
#include "render/transparency.h"
#include "render/transparency_quad.h"
#include "render/transparency_spans.h"
#include "render/walk.h"

namespace tv {

namespace {

// The first k (1 to 4) floats at p, in lanes 0 .. k - 1 (the others 0), and their store, at
// exact widths (load_lanes4).
inline __m128 load_lanes(const float* p, uint32_t k) { return _mm_castsi128_ps(load_lanes4(p, int(k))); }
inline void store_lanes(float* p, __m128 v, uint32_t k) { store_lanes4(p, _mm_castps_si128(v), int(k)); }

// Inserts z into the ascending slots s[0..c-1] (the deepest drops out): slot j becomes s[j-1]
// where z < s[j-1], z where s[j-1] <= z < s[j], and stays where s[j] <= z. Four slots at a time,
// without branches on the depths (they arrive in no particular order), from the top group down
// so that every group still reads the old values below it. Only the pixel's own slots are
// written; the read of the slots below a group may run past them onto the next pixels' slots
// or the run's spare ones, all this thread's. A non-number z compares false everywhere and
// changes nothing.
inline void insert_fragment(float* s, uint32_t c, float z) {
  const __m128 zv = _mm_set1_ps(z);
  const __m128 minusInfinity = _mm_castsi128_ps(_mm_setr_epi32(int32_t(0xFF800000u), 0, 0, 0));
  for (uint32_t j = (c - 1) & ~3u;; j -= 4) {
    const uint32_t k = c - j < 4 ? c - j : 4;
    const __m128 d = load_lanes(s + j, k);
    // The slot below each lane; below slot 0 lies nothing (minus infinity, never above z).
    const __m128 below = j ? _mm_loadu_ps(s + j - 1)
                           : _mm_or_ps(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(d), 4)), minusInfinity);
    const __m128 takeBelow = _mm_cmplt_ps(zv, below), takeZ = _mm_cmplt_ps(zv, d);
    __m128 v = _mm_or_ps(_mm_and_ps(takeZ, zv), _mm_andnot_ps(takeZ, d));
    v = _mm_or_ps(_mm_and_ps(takeBelow, below), _mm_andnot_ps(takeBelow, v));
    store_lanes(s + j, v, k);
    if (j == 0) break;
  }
}

// The row functions of the per-part passes return whether the span has columns in the region.
inline bool fragment_store_row(const SpanTarget& t, int32_t row, const FlatEnd& a, const FlatEnd& b) {
  FlatSpanWalk w;
  if (!begin_flat_span(t, row, a, b, w, false)) return false;
  float* fragments = static_cast<float*>(t.pass);
  const size_t base = size_t(row) * size_t(t.stride);
  const uint8_t* counts = t.fragmentCount + base;
  const uint32_t* offsets = reinterpret_cast<const uint32_t*>(t.nearest) + base;
  for (int32_t x = w.left; x < w.right; ++x, w.z += w.dz) {
    const uint32_t c = counts[x];
    if (c != 0) insert_fragment(fragments + offsets[x], c, w.z);
  }
  return true;
}

// Counts need only the span's columns: the same ordering, rejection and clipping as
// begin_flat_span, without its depth step.
inline bool fragment_count_row(const SpanTarget& t, int32_t row, const FlatEnd& a, const FlatEnd& b) {
  const Region& g = t.region;
  if (a.x == b.x || row < g.top || row >= g.bottom) return false;
  const int32_t left = std::max(std::min(a.x, b.x), g.left), right = std::min(std::max(a.x, b.x), g.right);
  if (left >= right) return false;
  uint8_t* p = t.fragmentCount + size_t(row) * size_t(t.stride);
  int32_t x = left;
  const __m128i one = _mm_set1_epi8(1);
  for (; x + 16 <= right; x += 16) {
    __m128i* q = reinterpret_cast<__m128i*>(p + x);
    _mm_storeu_si128(q, _mm_adds_epu8(_mm_loadu_si128(q), one));  // saturates at 255
  }
  for (; x < right; ++x) p[x] = uint8_t(p[x] + (p[x] != 255));
  return true;
}

inline bool four_layer_depth_row(const SpanTarget& t, int32_t row, const FlatEnd& a, const FlatEnd& b) {
  FlatSpanWalk w;
  if (!begin_flat_span(t, row, a, b, w, /*exactStep=*/true)) return false;
  float* layers = static_cast<float*>(t.depth) + (size_t(row) * size_t(t.stride) + size_t(w.left)) * 4;
  for (int32_t x = w.left; x < w.right; ++x, layers += 4) {
    // With d ascending, the lanes where z < d form a tail; z goes into its first lane and the
    // values from there on move up by one (d3 drops out). A non-number z changes nothing.
    const __m128 z = _mm_set1_ps(w.z);
    const __m128 d = _mm_load_ps(layers);
    const __m128 less = _mm_cmplt_ps(z, d);
    const __m128 lessBefore = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(less), 4));
    const __m128 shifted = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(d), 4));  // (0, d0, d1, d2)
    const __m128 moved = _mm_or_ps(_mm_and_ps(lessBefore, shifted), _mm_andnot_ps(lessBefore, z));
    _mm_store_ps(layers, _mm_or_ps(_mm_and_ps(less, moved), _mm_andnot_ps(less, d)));
    w.z += w.dz;
  }
  return true;
}

}  // namespace

void four_layer_depth_span(const SpanTarget& t, int32_t row, const FlatEnd& a, const FlatEnd& b) {
  four_layer_depth_row(t, row, a, b);
}
void fragment_count_span(const SpanTarget& t, int32_t row, const FlatEnd& a, const FlatEnd& b) {
  fragment_count_row(t, row, a, b);
}
void fragment_store_span(const SpanTarget& t, int32_t row, const FlatEnd& a, const FlatEnd& b) {
  if (t.pass) fragment_store_row(t, row, a, b);
}

uint64_t sum_counts(const uint8_t* counts, size_t n) {
  uint64_t total = 0;
  size_t i = 0;
  __m128i acc = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + i));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
  total = lanes[0] + lanes[1];
  for (; i < n; ++i) total += counts[i];
  return total;
}

uint32_t lay_out_slots(const uint8_t* counts, size_t n, uint32_t first, uint32_t* offsets, float* fragments) {
  uint32_t running = first;
  size_t i = 0;
  // Most of the view is background: sixteen pixels without fragments take one test and four
  // wide stores of null.
  for (; i + 16 <= n; i += 16) {
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + i)),
                                         _mm_setzero_si128())) == 0xFFFF) {
      __m128i* o = reinterpret_cast<__m128i*>(offsets + i);
      for (int k = 0; k < 4; ++k) _mm_storeu_si128(o + k, _mm_setzero_si128());
      continue;
    }
    for (size_t j = i; j < i + 16; ++j) {
      offsets[j] = counts[j] ? running : 0;
      running += counts[j];
    }
  }
  for (; i < n; ++i) {
    offsets[i] = counts[i] ? running : 0;
    running += counts[i];
  }
  if (running != first) running += kSlotPadding;
  std::fill(fragments + first, fragments + running, kFarDepth);
  return running;
}

namespace {

// Slot offsets are 32-bit; a frame with more fragments than that is treated like a failed
// allocation (it would need more than 16 GiB anyway).
float* alloc_fragment_buffer(uint64_t total) {
  return total <= std::numeric_limits<uint32_t>::max() ? alloc_array<float>(size_t(total)) : nullptr;
}
float* alloc_fragment_buffer(uint64_t total, Reporter& reporter) {
  float* buffer = alloc_fragment_buffer(total);
  if (!buffer) report_memory_fail(reporter);
  return buffer;
}

}  // namespace

float* build_fragment_buffer(const uint8_t* counts, size_t pixels, uint32_t* offsets, Reporter& reporter) {
  const uint64_t total = sum_counts(counts, pixels);
  float* buffer = alloc_fragment_buffer(total ? total + kSlotPadding : 0, reporter);
  if (buffer) lay_out_slots(counts, pixels, 0, offsets, buffer);
  return buffer;
}

namespace {

// A face as the walks and the shading pass read it.
inline DrawnFace drawn_face(const MeshStore& m, const uint32_t* packed, uint32_t f) {
  const Face& face = m.faces[f];
  return {f,
          {face.a, face.b, face.c},
          {packed[face.a], packed[face.b], packed[face.c]},
          {m.screenVertices[face.a].z, m.screenVertices[face.b].z, m.screenVertices[face.c].z}};
}

// One face with the flat walker, the span inlined into the walk; true when a span had columns
// in the region.
template <class Span>
inline bool walk_face(const DrawnFace& d, const SpanTarget& t, Span span) {
  const IntVertex iv[3] = {unpack_screen(d.packed[0]), unpack_screen(d.packed[1]), unpack_screen(d.packed[2])};
  bool covers = false;
  walk_detail::walk<walk_detail::FlatPolicy>(
      iv, d.z, t, [&](const SpanTarget& g, int32_t row, const FlatEnd& a, const FlatEnd& b) { covers |= span(g, row, a, b); });
  return covers;
}

// Every face touching the part with the flat walker, no culling. With `covering`, the faces of
// which a span had columns in the part are listed there in face order: a main-pass span walks
// the same edges over the same region, so it draws nothing of any other face.
template <class Span>
void walk_part_faces(const FrameParts& frame, const RasterPart& part, const SpanTarget& t, Span span,
                     std::vector<DrawnFace>* covering = nullptr) {
  const MeshStore& m = frame.mesh;
  const uint32_t* packed = frame.raster.packedScreen.data();
  for_each_part_face(frame.raster, m.faceCount, part, [&](uint32_t f) {
    const DrawnFace d = drawn_face(m, packed, f);
    if (walk_face(d, t, span) && covering) covering->push_back(d);
  });
}

// A per-part pre-pass with `Row` over every face touching the part, or with `listed`, over the
// faces listed there already; with `faces`, the faces with pixels in the part are left in
// faces->drawn and the result is true.
template <bool (*Row)(const SpanTarget&, int32_t, const FlatEnd&, const FlatEnd&)>
bool walk_listing(const FrameParts& frame, const RasterPart& part, const SpanTarget& t, PartFaces* faces,
                  bool listed) {
  auto row = [](const SpanTarget& g, int32_t y, const FlatEnd& a, const FlatEnd& b) { return Row(g, y, a, b); };
  if (faces && listed) {
    for (const DrawnFace& d : faces->drawn) walk_face(d, t, row);
    return true;
  }
  if (faces) faces->drawn.clear();
  walk_part_faces(frame, part, t, row, faces ? &faces->drawn : nullptr);
  return faces != nullptr;
}

// The fragment counts of one part, and the fragment total of each of its rows, left in the
// pointer-table entry of the row's first pixel (the layout needs no second walk over the counts).
// With `covering`, the faces with pixels in the part are listed there.
void count_part(const FrameParts& frame, const RasterPart& part, std::vector<DrawnFace>* covering) {
  SpanTarget t;
  t.region = part.region;
  t.stride = frame.layout.viewWidth;
  t.fragmentCount = frame.buffers.fragmentCount;
  if (covering) covering->clear();
  walk_part_faces(frame, part, t, fragment_count_row, covering);
  const Region& r = part.region;
  if (r.right <= r.left) return;
  uint32_t* offsets = reinterpret_cast<uint32_t*>(frame.buffers.nearestDepth);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const size_t start = size_t(y) * size_t(t.stride) + size_t(r.left);
    offsets[start] = uint32_t(sum_counts(t.fragmentCount + start, size_t(r.right - r.left)));
  }
}

// After every part is counted: the slot arrays follow pixel order, row by row, the left half of
// a row before its right half. The row totals become the first slot of each half row; the part
// that draws a half row lays out and fills its slot arrays before its fragment store pass. One
// pass turns the totals into first slots and sums the buffer's size, which it returns; a frame
// too large for 32-bit slot offsets gets no buffer, so its truncated offsets are never read.
uint64_t lay_out_half_rows(const FrameParts& frame) {
  const int32_t w = frame.layout.viewWidth, h = frame.layout.viewHeight;
  uint32_t* offsets = reinterpret_cast<uint32_t*>(frame.buffers.nearestDepth);
  const Region left = quadrant_region(w, h, 0), right = quadrant_region(w, h, 1);
  uint64_t total = 0;
  for (int32_t y = 0; y < h; ++y)
    for (const Region* r : {&left, &right}) {
      if (r->right <= r->left) continue;
      uint32_t& first = offsets[size_t(y) * size_t(w) + size_t(r->left)];
      const uint32_t rowTotal = first;
      first = uint32_t(total);
      total += rowTotal ? rowTotal + kSlotPadding : 0;
    }
  return total;
}

void release_fragment_buffer(const FrameParts& frame) {
  release_block(frame.raster.fragmentBuffer);
  frame.raster.fragmentBuffer = nullptr;
}

}  // namespace

void run_transparency_prepass(const FrameParts& frame, const FrameSettings& settings, RasterWork& work) {
  if (settings.model.prepass != Prepass::FragmentStore) return;
  release_fragment_buffer(frame);  // a frame that never finished must not leak
  if (!raster_work_ready(frame)) return;
  // A pixel's count depends only on the faces covering it, so the four workers of the parallel
  // runner count a part at a time.
  parallel_for(kRunnerParts, [&](uint32_t) {
    share_raster_work(frame, work);
    for (RasterPart part; work.parts.claim(part);) count_part(frame, part, nullptr);
  });
  work.parts.restart();
  frame.raster.fragmentBuffer = alloc_fragment_buffer(lay_out_half_rows(frame), *frame.mesh.reporter);
}

void begin_fragment_counts(const FrameParts& frame, const FrameSettings& settings) {
  if (settings.model.prepass == Prepass::FragmentStore) release_fragment_buffer(frame);
}

void count_fragments_of_parts(const FrameParts& frame, RasterWork& work) {
  uint32_t index = 0;
  for (RasterPart part; work.parts.claim(part, &index);) {
    count_part(frame, part, &frame.raster.partFaces[index].drawn);
    // The worker counting the last part sees every count and lays out the buffer.
    if (work.counted.fetch_add(1, std::memory_order_acq_rel) + 1 == work.parts.count) {
      frame.raster.fragmentBuffer = alloc_fragment_buffer(lay_out_half_rows(frame));
      work.countsReady.store(true, std::memory_order_release);
    }
  }
  // Every part is claimed; the ones still being counted belong to threads that are running.
  while (!work.countsReady.load(std::memory_order_acquire)) std::this_thread::yield();
}

bool run_quadrant_prepass(const FrameParts& frame, const FrameSettings& settings, const RasterPart& part,
                          const SpanTarget& target, PartFaces* faces, bool listed) {
  const Prepass prepass = settings.model.prepass;
  if (prepass == Prepass::FourLayerDepth) {
    // The frame leaves the layers of the part's pixels to be cleared here, where the pre-pass
    // finds them in the caches.
    const Region& r = target.region;
    float* layers = static_cast<float*>(target.depth);
    if (r.right > r.left)
      for (int32_t y = r.top; y < r.bottom; ++y) {
        float* row = layers + (size_t(y) * size_t(target.stride) + size_t(r.left)) * 4;
        std::fill(row, row + size_t(r.right - r.left) * 4, kFarDepth);
      }
    return walk_listing<four_layer_depth_row>(frame, part, target, faces, false);
  }
  if (prepass != Prepass::FragmentStore || !frame.raster.fragmentBuffer) return false;
  SpanTarget t = target;
  t.pass = frame.raster.fragmentBuffer;
  // The slot arrays of this part's pixels, half row by half row from the first slot that
  // the count's layout left in each half row's first pointer-table entry.
  const Region& r = t.region;
  uint32_t* offsets = reinterpret_cast<uint32_t*>(t.nearest);
  if (r.right > r.left)
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const size_t start = size_t(y) * size_t(t.stride) + size_t(r.left);
      lay_out_slots(t.fragmentCount + start, size_t(r.right - r.left), offsets[start], offsets + start,
                    frame.raster.fragmentBuffer);
    }
  return walk_listing<fragment_store_row>(frame, part, t, faces, listed);
}

void finish_transparency(const FrameParts& frame) { release_fragment_buffer(frame); }

}  // namespace tv
