/*
 * Turns a drawing-area size into client and view sizes, pointer limits and the pan centre, and
 * chains start-up buffer sizes from a pixel count. Resizing clamps the pan again, because its
 * limits follow the view size.
 */
#include "core/layout.h"

#include <algorithm>

namespace tv {

void apply_layout(Layout& l, int width, int height) {
  l.clientWidth = uint16_t(width & ~3);
  // Width 1283 gives client 1280 and view 880; width 399 gives a negative value, raised to 0
  // below.
  int vw = (int(l.clientWidth) - 400) & ~3;
  l.clientHeight = uint16_t(height & ~3);
  int vh = (int(l.clientHeight) - 70) & ~3;
  if (vw < 0) vw = 0;
  if (vh < 0) vh = 0;
  if (l.maxViewWidth && vw > l.maxViewWidth) vw = l.maxViewWidth;
  if (l.maxViewHeight && vh > l.maxViewHeight) vh = l.maxViewHeight;
  l.viewWidth = uint16_t(vw);
  l.viewHeight = uint16_t(vh);
  apply_pan(l);
  l.pointerMax = {int16_t(l.viewWidth - 6), int16_t(l.viewHeight - 6)};
  l.targetAreaMax[0] = float(int(l.viewWidth) - 7);
  l.targetAreaMax[1] = float(int(l.viewHeight) - 7);
}

void apply_pan(Layout& l) {
  const int hw = l.viewWidth / 2, hh = l.viewHeight / 2;
  l.panX = std::clamp(l.panX, -hw, int(l.viewWidth) - hw);
  l.panY = std::clamp(l.panY, -hh, int(l.viewHeight) - hh);
  // The clamp keeps this sum in 0..viewWidth, so the unsigned cast never wraps.
  l.viewHalfWidth = uint32_t(hw + l.panX);
  l.viewHalfHeight = uint32_t(hh + l.panY);
}

BufferSizes buffer_sizes(size_t n) {
  BufferSizes b{};
  size_t s = n / 4 + 200;
  b.areaHandleMask = s;
  s = (s + 65536) * 4;
  b.fragmentCount = s;
  s = s * 4;
  b.renderView = b.nearestDepth = s;
  s = s * 4 + 65535;
  b.depth = s;
  s = s / 4;
  b.pick = s;
  s = s / 4;
  b.shadowMask = s;
  return b;
}

}  // namespace tv
