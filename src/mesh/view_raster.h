// Drawing the mesh into private 1000 x 1000 images, for the operations that judge faces or
// vertices by what views of them show (inside faces, front cropping, orientation repair,
// inside-vertex marking): the view projections, the flat edge walk (x in 22.10 fixed point,
// float depth, bottom row and right end excluded), the nearest-depth span (z stepped per pixel
// or in four lanes) with and without a face id, and the record of the columns each row
// touched, so that a view clears and scans only what it drew.
//
// The walk is the renderer's flat walk (core/edge_walk.h) and the nearest-depth span is the
// renderer's step for step (reciprocal estimates, per-row running sums), so a face's pixels and
// depths are the ones the renderer's depth pre-pass would give on the same rounded corners.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "core/edge_walk.h"
#include "core/math.h"
#include "core/types.h"
#include "mesh/view_angles.h"

namespace tv {

constexpr int32_t kViewImageSize = 1000;  // width, height and row stride of the images
constexpr uint32_t kViewImagePixels = uint32_t(kViewImageSize) * uint32_t(kViewImageSize);

// A vertex of one view: pixel column and row (round_saturate16: rounded, ties to even,
// saturated to 16 bits) and depth (smaller is nearer).
struct ViewPoint {
  int16_t x, y;  // in 16 bits, so that a view's points take 8 bytes each
  float z;
};
static_assert(sizeof(ViewPoint) == 8);

// Sampler form: column round(R p.x * 490 + 500), row round(R p.y * 490 + 500), depth
// R p.z * 490 + 500, with R p as mat3_apply computes it.
void project_sampler_view(const Mat3& r, const Vec3* points, ViewPoint* out, uint32_t n);
// Scaled form: P = (490 R) p + (500, 500, 500) with the matrix scaled first; column
// round(P.x), row round(P.y), depth P.z.
void project_scaled_view(const Mat3& r, const Vec3* points, ViewPoint* out, uint32_t n);

// For every row, the columns [left, right) drawn since the last clear (empty: left >= right).
struct TouchedRows {
  int16_t left[kViewImageSize], right[kViewImageSize];
  void reset() {
    for (int32_t y = 0; y < kViewImageSize; ++y) left[y] = int16_t(kViewImageSize), right[y] = 0;
  }
  void add(int32_t row, int32_t l, int32_t r) {
    if (l < left[row]) left[row] = int16_t(l);
    if (r > right[row]) right[row] = int16_t(r);
  }
};

// The sampler's images: nearest depth and the face drawn there (-1: none) per pixel. Kept
// apart, so that the depth test, which most fragments fail, reads four bytes per pixel.
struct IdImage {
  float* depth;
  int32_t* ids;
};

// Depth clears: the sampler's and the orientation test's.
constexpr float kSamplerClearDepth = 60000.1f;
constexpr float kOrientationClearDepth = 6000.1f;

// Whole-image clears (the first view after allocation). A depth clear may reach past the
// image into a block's slack (`count` floats from the start).
void clear_id_image(IdImage image, TouchedRows& rows, float depth);
void clear_depth_image(float* depth, TouchedRows& rows, float value, uint32_t count = kViewImagePixels);
// Clears only the touched columns and resets the record.
void clear_touched(float* depth, TouchedRows& rows, float value);
// Sets seen[id] for every face id drawn since the last clear, clearing those pixels to
// (depth, -1) on the way and resetting the record.
void collect_seen_and_clear(IdImage image, TouchedRows& rows, uint8_t* seen, float depth);

namespace view_detail {

// Row ends of the walk: x in whole pixels (already shifted down), z as float.
using RowEnd = FlatEnd;
using walk_detail::kRunningSumLimit;

}  // namespace view_detail

// Walks one face, corners in any order, and calls span(row, a, b) for the rows it covers in
// top .. bottom - 1 (within 0 .. 999), with the two edge ends in either order. Rows y0 .. y2 - 1
// are drawn, y2 never; faces whose rows are all empty are left out. A face walked in row bands
// gets, on each row, the values of one walk over all rows as long as no corner lies more than
// kRunningSumLimit - 1000 rows above the image.
template <class Span>
inline void walk_view_face(const ViewPoint& p0, const ViewPoint& p1, const ViewPoint& p2, Span& span,
                           int32_t top = 0, int32_t bottom = kViewImageSize) {
  using namespace walk_detail;
  walk_rows<FlatPolicy, EmptyFaces::Skip>(p0, p1, p2, p0.z, p1.z, p2.z, top, bottom, span);
}

// The nearest-depth span's set-up: ends ordered, rejected or clipped to columns 0..999, the
// per-pixel step from the reciprocal estimate of the length, and z at the clipped left end.
struct SpanWalk {
  int32_t left, right;
  float z, dz;
};
inline bool begin_view_span(const view_detail::RowEnd& a0, const view_detail::RowEnd& b0, SpanWalk& w) {
  if (a0.x == b0.x) return false;
  const view_detail::RowEnd& a = a0.x < b0.x ? a0 : b0;
  const view_detail::RowEnd& b = a0.x < b0.x ? b0 : a0;
  if (a.x >= kViewImageSize || b.x <= 0) return false;
  w.dz = (b.z - a.z) * rcp_estimate(float(b.x - a.x));
  w.left = a.x < 0 ? 0 : a.x;
  w.right = b.x > kViewImageSize ? kViewImageSize : b.x;
  w.z = a.z + w.dz * float(w.left - a.x);
  return true;
}

// How a nearest-depth span steps z along its row: one running sum per pixel (the renderer's
// scalar span), or four lanes z0 + (0, 1, 2, 3) dz each advanced by 4 dz (its SSE span). The
// two round differently; each operation keeps the one its results are made with.
enum class SpanDepthStep { Running, Lanes };

// Nearest depth into a float image: a pixel takes z when z is strictly less than it holds
// (a non-number z leaves the pixel as it is in both forms).
template <SpanDepthStep Step>
struct NearestDepthSpan {
  float* depth;
  TouchedRows* rows;
  void operator()(int32_t row, const view_detail::RowEnd& a, const view_detail::RowEnd& b) const {
    SpanWalk w;
    if (!begin_view_span(a, b, w)) return;
    rows->add(row, w.left, w.right);
    float* d = depth + size_t(row) * kViewImageSize;
    if constexpr (Step == SpanDepthStep::Running) {
      float z = w.z;
      for (int32_t x = w.left; x < w.right; ++x, z += w.dz)
        if (z < d[x]) d[x] = z;
    } else {
      __m128 z = _mm_add_ps(_mm_set1_ps(w.z), _mm_mul_ps(_mm_set_ps(3.f, 2.f, 1.f, 0.f), _mm_set1_ps(w.dz)));
      const __m128 dz4 = _mm_set1_ps(4 * w.dz);
      int32_t x = w.left;
      // min returns its second operand when either is a non-number: the stored value stays.
      for (; x + 4 <= w.right; x += 4, z = _mm_add_ps(z, dz4)) _mm_storeu_ps(d + x, _mm_min_ps(z, _mm_loadu_ps(d + x)));
      if (x == w.right) return;
      alignas(16) float tail[4];
      _mm_store_ps(tail, z);
      for (int i = 0; x < w.right; ++x, ++i)
        if (tail[i] < d[x]) d[x] = tail[i];
    }
  }
};
using DepthSpan = NearestDepthSpan<SpanDepthStep::Running>;
using LaneDepthSpan = NearestDepthSpan<SpanDepthStep::Lanes>;

// Nearest depth with the face id beside it.
struct IdSpan {
  IdImage image;
  TouchedRows* rows;
  int32_t face;
  void operator()(int32_t row, const view_detail::RowEnd& a, const view_detail::RowEnd& b) const {
    SpanWalk w;
    if (!begin_view_span(a, b, w)) return;
    rows->add(row, w.left, w.right);
    float* d = image.depth + size_t(row) * kViewImageSize;
    int32_t* id = image.ids + size_t(row) * kViewImageSize;
    float z = w.z;
    for (int32_t x = w.left; x < w.right; ++x, z += w.dz) {
      if (z < d[x]) {
        d[x] = z;
        id[x] = face;
      }
    }
  }
};

}  // namespace tv
