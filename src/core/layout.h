// The screen layout derived from one width and height, and the start-up buffer sizes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/types.h"

namespace tv {

struct Layout {
  int32_t screenWidth = 0, screenHeight = 0;
  uint16_t clientWidth = 0, clientHeight = 0;
  uint16_t viewWidth = 0, viewHeight = 0;
  uint32_t viewHalfWidth = 0, viewHalfHeight = 0;  // the view's centre, moved by the pan
  int32_t panX = 0, panY = 0;  // how far the pan moved the centre from the middle of the view
  PackedPoint pointerMin{6, 6};
  PackedPoint pointerMax{};
  float targetAreaMin[2] = {7.f, 7.f};
  float targetAreaMax[2] = {0.f, 0.f};
  // The start-up view: later size events never grow the view beyond it (buffers are sized for it).
  uint16_t maxViewWidth = 0, maxViewHeight = 0;
  // Panel rows of the statistics block and the next-mesh control picture (moved up when compacted).
  int statisticsRow = 450;
  int nextMeshPictureRow = 590;

  int panelRows() const { return viewHeight < 990 ? viewHeight : 990; }
};

// The layout rule: client and view sizes (multiples of 4), half sizes, pointerMax and
// targetAreaMax from a drawing-area width and height. Once maxView* is set, the view is
// clamped to it.
void apply_layout(Layout& layout, int width, int height);
// The view's centre from its size and the pan, which is kept inside the view.
void apply_pan(Layout& layout);

// Buffer sizes in bytes for a view of n pixels, computed as one running chain (each size
// derived from the previous one, all divisions truncating).
struct BufferSizes {
  size_t areaHandleMask, fragmentCount, renderView, nearestDepth, depth, pick, shadowMask;
};
BufferSizes buffer_sizes(size_t viewPixels);

constexpr size_t kNoiseVolumeBytes = 2365849;
constexpr size_t kGeneratorScratchBytes = 393216;

}  // namespace tv
