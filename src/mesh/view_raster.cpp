// The view projections and the clears and scans of the private view images.
#include "mesh/view_raster.h"

namespace tv {

// Projects vertices to pixel columns, rows and depths, and resets the images between views. A
// whole-image clear comes first; after it, the column ranges in TouchedRows confine later clears
// to drawn spans. Each clear resets those ranges, keeping record and image in step.
void project_sampler_view(const Mat3& r, const Vec3* points, ViewPoint* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const Vec3 q = mat3_apply(r, points[i]);
    out[i] = {int16_t(round_saturate16(q.x * 490.0f + 500.0f)), int16_t(round_saturate16(q.y * 490.0f + 500.0f)),
              q.z * 490.0f + 500.0f};
  }
}

void project_scaled_view(const Mat3& r, const Vec3* points, ViewPoint* out, uint32_t n) {
  Mat3 m = r;
  // Scaling before the product rounds differently from scaling after it, so the two projections
  // can differ in the last bits.
  mat3_scale(m, 490.0f);
  for (uint32_t i = 0; i < n; ++i) {
    const Vec3 q = mat3_apply(m, points[i]);
    out[i] = {int16_t(round_saturate16(q.x + 500.0f)), int16_t(round_saturate16(q.y + 500.0f)), q.z + 500.0f};
  }
}

void clear_id_image(IdImage image, TouchedRows& rows, float depth) {
  for (uint32_t i = 0; i < kViewImagePixels; ++i) image.depth[i] = depth, image.ids[i] = -1;
  rows.reset();
}

void clear_depth_image(float* depth, TouchedRows& rows, float value, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) depth[i] = value;
  rows.reset();
}

void clear_touched(float* depth, TouchedRows& rows, float value) {
  for (int32_t y = 0; y < kViewImageSize; ++y) {
    float* d = depth + size_t(y) * kViewImageSize;
    // A row untouched since the reset has left 1000 and right 0, so this loop is skipped.
    for (int32_t x = rows.left[y]; x < rows.right[y]; ++x) d[x] = value;
  }
  rows.reset();
}

void collect_seen_and_clear(IdImage image, TouchedRows& rows, uint8_t* seen, float depth) {
  for (int32_t y = 0; y < kViewImageSize; ++y) {
    float* d = image.depth + size_t(y) * kViewImageSize;
    int32_t* ids = image.ids + size_t(y) * kViewImageSize;
    // Marks are only ever set, so `seen` accumulates over views until the caller zeroes it.
    for (int32_t x = rows.left[y]; x < rows.right[y]; ++x) {
      // Ids are face indices, or -1 where no face was drawn.
      if (ids[x] >= 0) seen[ids[x]] = 1;
      ids[x] = -1;
      d[x] = depth;
    }
  }
  rows.reset();
}

}  // namespace tv
