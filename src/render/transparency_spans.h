// The span fillers of glass, glass-texture, weighted transparency, depth peeling and fur, the
// pre-pass spans they rely on (four-layer depth, fragment count, fragment store), the layout of
// the depth-peeling fragment buffer, and the small shading helpers they share.
//
// Every span follows the span contract of render/raster.h. The spans of weighted transparency,
// depth peeling and fur use SSE4.1 and must only be called when target.sse41 is true.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/math.h"
#include "core/mesh_store.h"
#include "core/reporter.h"
#include "render/raster.h"
#include "render/raster_scratch.h"

namespace tv {

// Clear value of every float depth: 60000.1.
constexpr float kFarDepth = 60000.1f;

// --- pre-pass spans (flat walker) --------------------------------------------------------
// target.depth as four ascending floats per pixel; z is inserted when it is among the four.
void four_layer_depth_span(const SpanTarget&, int32_t, const FlatEnd&, const FlatEnd&);
// target.fragmentCount: count = min(255, count + 1).
void fragment_count_span(const SpanTarget&, int32_t, const FlatEnd&, const FlatEnd&);
// Inserts z into the pixel's ascending slot array (target.pass = fragment buffer, slot offsets
// in target.nearest read as u32, counts in target.fragmentCount); the deepest slot drops out.
void fragment_store_span(const SpanTarget&, int32_t, const FlatEnd&, const FlatEnd&);

// Each run of pixels laid out together (the frame lays out half rows, one thread each) is
// followed by this many spare slots when it has any fragments: the spans read the slots of a
// pixel four at a time, and a read that runs past the pixel's own slots then stays on the
// slots of its run, which no other thread writes.
constexpr uint32_t kSlotPadding = 4;

// The fragment buffer of `pixels` pixels with counts `counts`, laid out as one run: one float per
// counted fragment (and the run's spare slots), filled with 60000.1; offsets[p] = first slot of
// pixel p (0 where its count is 0). On failure shows "Memory fail." through `reporter` and
// returns nullptr. Release with release_block.
float* build_fragment_buffer(const uint8_t* counts, size_t pixels, uint32_t* offsets, Reporter& reporter);
// The pieces of that layout, which the frame spreads over its threads: the sum of n counts, and
// the slot arrays of a run of n consecutive pixels from slot `first` on (offsets as above, their
// slots and the run's spare slots filled with 60000.1); returns the slot after the run.
uint64_t sum_counts(const uint8_t* counts, size_t n);
uint32_t lay_out_slots(const uint8_t* counts, size_t n, uint32_t first, uint32_t* offsets, float* fragments);

// --- main-pass spans (float walker) ------------------------------------------------------
void glass_span(const SpanTarget&, int32_t, const FloatEnd&, const FloatEnd&);
void glass_texture_span(const SpanTarget&, int32_t, const FloatEnd&, const FloatEnd&);
void weighted_transparency_span(const SpanTarget&, int32_t, const FloatEnd&, const FloatEnd&);
void depth_peeling_span(const SpanTarget&, int32_t, const FloatEnd&, const FloatEnd&);
void fur_span(const SpanTarget&, int32_t, const FloatEnd&, const FloatEnd&);
// Fur over the n listed faces of a part, in their order, the span inlined into the walk and the
// lights set up once: the same pixels as walk_float with fur_span over each face in turn.
void draw_fur_faces(const SpanTarget& t, const MeshStore& m, const DrawnFace* faces, size_t n);

// Per-layer weights of the transparency models (layer 6 and deeper: 0.1).
constexpr float kLayerWeights[7] = {0.85f, 0.5f, 0.35f, 0.3f, 0.23f, 0.2f, 0.1f};
constexpr float kUnmatchedWeight = 0.23f;  // weighted transparency: no layered depth matched
constexpr int kPeelLayers = 10;            // depth peeling draws layers 0 .. 9

// --- shared helpers ----------------------------------------------------------------------

// Lane masks of the first k lanes (k = 0 to 4).
alignas(16) constexpr int32_t kFirstLanes[5][4] = {
    {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};

// The span contract's set-up for a float span: orders the ends, rejects, clips to the region
// and leaves the interpolated normal and (u, v, z) at column `left` with their per-pixel steps.
struct FloatSpanWalk {
  int32_t left, right;
  __m128 n, dn, uvz, duvz;
};
inline bool begin_float_span(const SpanTarget& t, int32_t row, const FloatEnd& a0, const FloatEnd& b0,
                             FloatSpanWalk& w) {
  const Region& g = t.region;
  if (a0.x == b0.x || row < g.top || row >= g.bottom) return false;
  const FloatEnd& a = a0.x < b0.x ? a0 : b0;
  const FloatEnd& b = a0.x < b0.x ? b0 : a0;
  if (a.x >= g.right || b.x <= g.left) return false;
  // Lengths are differences of 16-bit saturated columns, so they never overflow.
  const __m128 r = _mm_set1_ps(rcp_estimate(float(b.x - a.x)));
  w.n = _mm_load_ps(a.n);
  w.uvz = _mm_load_ps(a.uvz);
  w.dn = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b.n), w.n), r);
  w.duvz = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b.uvz), w.uvz), r);
  w.left = a.x < g.left ? g.left : a.x;
  w.right = b.x > g.right ? g.right : b.x;
  if (w.left > a.x) {
    const __m128 k = _mm_set1_ps(float(w.left - a.x));
    w.n = _mm_add_ps(w.n, _mm_mul_ps(w.dn, k));
    w.uvz = _mm_add_ps(w.uvz, _mm_mul_ps(w.duvz, k));
  }
  return true;
}
inline void advance(FloatSpanWalk& w) {
  w.n = _mm_add_ps(w.n, w.dn);
  w.uvz = _mm_add_ps(w.uvz, w.duvz);
}

// The same for a flat (pre-pass) span: columns and z at `left`.
struct FlatSpanWalk {
  int32_t left, right;
  float z, dz;
};
inline bool begin_flat_span(const SpanTarget& t, int32_t row, const FlatEnd& a0, const FlatEnd& b0,
                            FlatSpanWalk& w, bool exactStep) {
  const Region& g = t.region;
  if (a0.x == b0.x || row < g.top || row >= g.bottom) return false;
  const FlatEnd& a = a0.x < b0.x ? a0 : b0;
  const FlatEnd& b = a0.x < b0.x ? b0 : a0;
  if (a.x >= g.right || b.x <= g.left) return false;
  const float length = float(b.x - a.x);
  w.dz = exactStep ? (b.z - a.z) / length : (b.z - a.z) * rcp_estimate(length);
  w.left = a.x < g.left ? g.left : a.x;
  w.right = b.x > g.right ? g.right : b.x;
  w.z = a.z + w.dz * float(w.left - a.x);
  return true;
}

// The lights as the spans read them: their directions transposed (dx holds the x of lights
// 0, 1, 2 in lanes 0, 1, 2) so that one multiply-add chain gives all three dot products, and
// each light's colour vectors.
struct ShadeLights {
  __m128 dx, dy, dz;
  __m128 q1[3], q2[3], q3[3];
};
inline ShadeLights load_shade_lights(const LightInputs& in) {
  ShadeLights s;
  const float* d0 = in.table[0].direction;
  const float* d1 = in.table[1].direction;
  const float* d2 = in.table[2].direction;
  s.dx = _mm_setr_ps(d0[0], d1[0], d2[0], 0.f);
  s.dy = _mm_setr_ps(d0[1], d1[1], d2[1], 0.f);
  s.dz = _mm_setr_ps(d0[2], d1[2], d2[2], 0.f);
  for (int k = 0; k < 3; ++k) {
    s.q1[k] = _mm_load_ps(in.table[k].q1);
    s.q2[k] = _mm_load_ps(in.table[k].q2);
    s.q3[k] = _mm_load_ps(in.table[k].q3);
  }
  return s;
}

template <int Lane>
inline __m128 broadcast(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

// N = n scaled by the reciprocal-square-root estimate of |m|^2 (m = n, or n plus a bump
// offset). A zero vector gives non-numbers, which every later max() and conversion turns
// into 0.
inline __m128 scale_by_rsqrt(__m128 n, __m128 m) {
  const __m128 mx = broadcast<0>(m), my = broadcast<1>(m), mz = broadcast<2>(m);
  const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(mx, mx), _mm_mul_ps(my, my)), _mm_mul_ps(mz, mz));
  return _mm_mul_ps(n, rsqrt_estimate4(len2));
}
// delta of each light with the unit normal N: lanes 0, 1, 2 for lights 0, 1, 2.
inline __m128 light_dots(const ShadeLights& L, __m128 N) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(L.dx, broadcast<0>(N)), _mm_mul_ps(L.dy, broadcast<1>(N))),
                    _mm_mul_ps(L.dz, broadcast<2>(N)));
}
inline __m128 light_dot(__m128 dots, int k) {
  return k == 0 ? broadcast<0>(dots) : k == 1 ? broadcast<1>(dots) : broadcast<2>(dots);
}
// Lane-wise maximum that keeps `acc` when `c` holds non-numbers (maxps returns its second
// operand then).
inline __m128 keep_max(__m128 c, __m128 acc) { return _mm_max_ps(c, acc); }
// Clamp from above that turns non-numbers into the limit (minps returns its second operand).
inline __m128 clamp_to(__m128 c, float limit) { return _mm_min_ps(c, _mm_set1_ps(limit)); }

inline __m128 pow8(__m128 d) {
  __m128 d2 = _mm_mul_ps(d, d), d4 = _mm_mul_ps(d2, d2);
  return _mm_mul_ps(d4, d4);
}
inline __m128 pow16(__m128 d) {
  __m128 d8 = pow8(d);
  return _mm_mul_ps(d8, d8);
}

// A pixel from four rounded lanes, saturated to bytes.
inline uint32_t to_pixel(__m128i lanes) {
  __m128i p = _mm_packs_epi32(lanes, lanes);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(p, p)));
}

// The front test: z lies within `tolerance` of the stored depth d, i.e. d - t <= z < d + t.
inline bool at_depth(float z, float d, float tolerance) { return (z + tolerance >= d) && !(z - tolerance >= d); }

}  // namespace tv
