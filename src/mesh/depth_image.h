// The private depth image of the mesh operations that draw the object from many directions:
// 1000 x 1000 float depths (rows of 1000) with slack, filled face by face with the renderer's
// flat edge walk and nearest-depth span (same rounding, same steps, same z per pixel).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/types.h"

namespace tv {

constexpr int32_t kDepthImageSide = 1000;
constexpr size_t kDepthImageBytes = 4475536;       // 1000 x 1000 floats and slack
constexpr uint32_t kDepthImageClearCount = 1040400;  // floats cleared before each view
constexpr float kDepthImageClear = 6000.1f;
// Reads around a point take their float index modulo this (byte offsets modulo 4,194,304).
constexpr uint32_t kDepthImageIndexMask = 0xFFFFF;

// A projected vertex: the rounded pixel (saturated to 16 bits) and the depth.
struct DepthPoint {
  int32_t x, y;
  float z;
};
static_assert(sizeof(DepthPoint) == 12);

// Rounds to the nearest integer (ties to even) after saturating to the 16-bit range; a
// non-number becomes -32768, as the renderer's screen vertices do.
DepthPoint depth_point(const Vec3& p);

// The rectangle a series of draws may have written, so the next clear can leave the rest
// alone.
struct DirtyRows {
  int32_t first = kDepthImageSide, last = -1;  // rows, inclusive; empty when first > last
  int32_t left = kDepthImageSide, right = 0;   // columns [left, right)
};

// Draws one face into `image` (rows of 1000): every pixel of the face's fill with a depth
// below the stored one takes the fragment's depth. Clipped to 1000 x 1000. Widens `dirty`.
void draw_depth_face(float* image, const DepthPoint& a, const DepthPoint& b, const DepthPoint& c, DirtyRows& dirty);

// The same for faces[0, faceCount) in order, their corners taken from `points`.
void draw_depth_faces(float* image, const DepthPoint* points, const Face* faces, uint32_t faceCount, DirtyRows& dirty);

// Sets the first kDepthImageClearCount floats to kDepthImageClear.
void clear_depth_image(float* image);
// Sets the rectangle of `dirty` back to kDepthImageClear (what the draws since a full clear
// wrote) and empties `dirty`.
void clear_depth_rows(float* image, DirtyRows& dirty);

}  // namespace tv
