// Flat edge walk and nearest-depth span into a 1000 x 1000 depth image. The steps are the
// renderer's: vertices sorted by row (swaps only when strictly greater), the long edge 0-2
// and the short edges 0-1 and 1-2, x in 22.10 fixed point stepped by round(dx * 1024 * r) and z
// by dz * r with r the reciprocal estimate of the rows, rows above the image skipped by
// repeated additions, and per span z0 + i dz in four lanes advanced by 4 dz.
#include "mesh/depth_image.h"

#include <emmintrin.h>

#include <algorithm>
#include <utility>

#include "core/math.h"

namespace tv {
namespace {

constexpr int kFraction = 10;
// Skips of up to this many rows repeat the per-row addition, as the renderer's walk does.
constexpr int32_t kRunningSumLimit = 2048;

inline int32_t cvt_round(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }
inline int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrap_mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

struct End {
  int32_t x;  // 22.10
  float z;
};

inline End make_end(const DepthPoint& p) { return {int32_t(uint32_t(p.x) << kFraction), p.z}; }
inline End end_step(const DepthPoint& a, const DepthPoint& b, float r) {
  return {cvt_round(float(b.x - a.x) * float(1 << kFraction) * r), (b.z - a.z) * r};
}
inline void add_n(End& e, const End& s, int32_t k) {
  e.x = wrap_add(e.x, wrap_mul(s.x, k));
  if (k <= kRunningSumLimit) {
    for (int32_t i = 0; i < k; ++i) e.z += s.z;
  } else {
    e.z += s.z * float(k);
  }
}

inline void depth_span(float* row, int32_t xa, float za, int32_t xb, float zb) {
  if (xa == xb) return;
  if (xa > xb) std::swap(xa, xb), std::swap(za, zb);
  if (xa >= kDepthImageSide || xb <= 0) return;
  const int32_t length = xb - xa;
  const int32_t left = xa < 0 ? 0 : xa, right = xb > kDepthImageSide ? kDepthImageSide : xb;
  const float dz = (zb - za) * rcp_estimate(float(length));
  const float z0 = za + dz * float(left - xa);
  __m128 z = _mm_add_ps(_mm_set1_ps(z0), _mm_mul_ps(_mm_set_ps(3.f, 2.f, 1.f, 0.f), _mm_set1_ps(dz)));
  const __m128 dz4 = _mm_set1_ps(4 * dz);
  int32_t x = left;
  // min returns its second operand on a non-number, so a NaN fragment leaves the stored value.
  for (; x + 4 <= right; x += 4, z = _mm_add_ps(z, dz4)) _mm_storeu_ps(row + x, _mm_min_ps(z, _mm_loadu_ps(row + x)));
  if (x == right) return;
  alignas(16) float tail[4];
  _mm_store_ps(tail, z);
  for (int i = 0; x < right; ++x, ++i)
    if (tail[i] < row[x]) row[x] = tail[i];
}

}  // namespace

DepthPoint depth_point(const Vec3& p) {
  auto round16 = [](float v) {
    __m128 x = _mm_max_ss(_mm_set_ss(v), _mm_set_ss(-32768.0f));
    x = _mm_min_ss(x, _mm_set_ss(32767.0f));
    return _mm_cvtss_si32(x);
  };
  return {round16(p.x), round16(p.y), p.z};
}

void draw_depth_face(float* image, const DepthPoint& pa, const DepthPoint& pb, const DepthPoint& pc, DirtyRows& dirty) {
  const DepthPoint* v[3] = {&pa, &pb, &pc};
  if (v[0]->y > v[1]->y) std::swap(v[0], v[1]);
  if (v[1]->y > v[2]->y) std::swap(v[1], v[2]);
  if (v[0]->y > v[1]->y) std::swap(v[0], v[1]);
  const DepthPoint &v0 = *v[0], &v1 = *v[1], &v2 = *v[2];
  if (v0.y == v2.y || v2.y <= 0 || v0.y >= kDepthImageSide) return;
  dirty.first = std::min(dirty.first, std::max(v0.y, 0));
  dirty.last = std::max(dirty.last, std::min(v2.y, kDepthImageSide) - 1);
  // An edge's x strays from the corners' range by at most dx x 3.7e-4 (the reciprocal
  // estimate in its step) plus half a 1/1024 pixel per row (the step's rounding), so this
  // margin holds every span, saturated corners included.
  int32_t xmin = std::min(v0.x, std::min(v1.x, v2.x)), xmax = std::max(v0.x, std::max(v1.x, v2.x));
  const int32_t margin = 4 + (xmax - xmin + (v2.y - v0.y)) / 256;
  xmin -= margin, xmax += margin;
  dirty.left = std::min(dirty.left, std::max(xmin, 0));
  dirty.right = std::max(dirty.right, std::min(xmax, kDepthImageSide));

  const End longStep = end_step(v0, v2, rcp_estimate(float(v2.y - v0.y)));
  End longEnd = make_end(v0);
  int32_t longRow = v0.y;
  auto part = [&](const DepthPoint& a, const DepthPoint& b) {
    const int32_t first = std::max(a.y, 0), last = std::min(b.y, kDepthImageSide);
    if (first >= last) return;
    const End shortStep = end_step(a, b, rcp_estimate(float(b.y - a.y)));
    End shortEnd = make_end(a);
    if (first > a.y) add_n(shortEnd, shortStep, first - a.y);
    if (first > longRow) add_n(longEnd, longStep, first - longRow), longRow = first;
    float* row = image + size_t(first) * kDepthImageSide;
    for (int32_t y = first; y < last; ++y, row += kDepthImageSide) {
      depth_span(row, longEnd.x >> kFraction, longEnd.z, shortEnd.x >> kFraction, shortEnd.z);
      longEnd.x = wrap_add(longEnd.x, longStep.x), longEnd.z += longStep.z;
      shortEnd.x = wrap_add(shortEnd.x, shortStep.x), shortEnd.z += shortStep.z;
      ++longRow;
    }
  };
  if (v1.y > v0.y) part(v0, v1);
  if (v2.y > v1.y) part(v1, v2);
}

void draw_depth_faces(float* image, const DepthPoint* points, const Face* faces, uint32_t faceCount, DirtyRows& dirty) {
  for (uint32_t f = 0; f < faceCount; ++f) draw_depth_face(image, points[faces[f].a], points[faces[f].b], points[faces[f].c], dirty);
}

void clear_depth_image(float* image) {
  const __m128 c = _mm_set1_ps(kDepthImageClear);
  // The block is 16-byte aligned and the count a multiple of four.
  for (uint32_t i = 0; i < kDepthImageClearCount; i += 4) _mm_store_ps(image + i, c);
}

void clear_depth_rows(float* image, DirtyRows& dirty) {
  if (dirty.first <= dirty.last && dirty.left < dirty.right) {
    const __m128 c = _mm_set1_ps(kDepthImageClear);
    for (int32_t y = dirty.first; y <= dirty.last; ++y) {
      float* row = image + size_t(y) * kDepthImageSide;
      int32_t x = dirty.left;
      for (; x + 4 <= dirty.right; x += 4) _mm_storeu_ps(row + x, c);
      for (; x < dirty.right; ++x) row[x] = kDepthImageClear;
    }
  }
  dirty = DirtyRows{};
}

}  // namespace tv
