/*
 * Checks how a window size becomes client, view and pointer limits, and how the frame buffer sizes
 * follow from the number of view pixels. The layout tests run apply_layout on plain numbers, with
 * no window needed. The buffer test takes its pixel counts mostly from the view sizes in the first
 * test, so the two sets of figures belong together.
 */
#include "core/layout.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

struct LayoutCase {
  int w, h;
  int clientW, clientH, viewW, viewH;
};

TEST(Layout, ScreenSizesGiveClientAndViewAreas) {
  // Client sizes round down to a multiple of 4, then the view loses 400 columns and 70 rows and is
  // rounded again: 1366 gives 1364 and 964; 768 gives 698, then 696.
  const LayoutCase cases[] = {
      {1920, 1080, 1920, 1080, 1520, 1008},
      {1366, 768, 1364, 768, 964, 696},
      {1023, 1080, 1020, 1080, 620, 1008},
      {1027, 775, 1024, 772, 624, 700},  // (1024 - 400) and (772 - 70) rounded down to 4
  };
  for (const LayoutCase& c : cases) {
    Layout l;
    apply_layout(l, c.w, c.h);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(l.clientWidth, c.clientW);
    EXPECT_EQ(l.clientHeight, c.clientH);
    EXPECT_EQ(l.viewWidth, c.viewW);
    EXPECT_EQ(l.viewHeight, c.viewH);
    EXPECT_EQ(l.viewHalfWidth, uint32_t(c.viewW / 2));
    EXPECT_EQ(l.viewHalfHeight, uint32_t(c.viewH / 2));
    EXPECT_EQ(l.pointerMax, (PackedPoint{int16_t(c.viewW - 6), int16_t(c.viewH - 6)}));
    EXPECT_EQ(l.targetAreaMax[0], float(c.viewW - 7));
    EXPECT_EQ(l.targetAreaMax[1], float(c.viewH - 7));
    // The panel stops at 990 rows, so a view of 1008 rows gives 990 and one of 696 gives 696.
    EXPECT_EQ(l.panelRows(), std::min(990, c.viewH));
  }
}

TEST(Layout, LaterSizesNeverGrowTheViewBeyondTheStartUpView) {
  Layout l;
  apply_layout(l, 1366, 768);
  // The limits are set by hand after the first layout. Without them 1920 would give a view 1520
  // wide, more than buffers sized for 964 could hold. The client area is not limited, and smaller
  // sizes still shrink the view.
  l.maxViewWidth = l.viewWidth;
  l.maxViewHeight = l.viewHeight;
  apply_layout(l, 1920, 1080);
  EXPECT_EQ(l.clientWidth, 1920);
  EXPECT_EQ(l.viewWidth, 964);
  EXPECT_EQ(l.viewHeight, 696);
  apply_layout(l, 800, 600);
  EXPECT_EQ(l.viewWidth, 400);
  EXPECT_EQ(l.viewHeight, 528);
  EXPECT_EQ(l.pointerMax, (PackedPoint{394, 522}));
}

// The buffer chain against the closed forms of each buffer's size.
TEST(Layout, BufferSizesFollowTheChain) {
  // Each size builds on the one before: the fragment count is 4 times the mask size plus 262144,
  // the render view is 4 times that, and depth is 4 times the render view plus 65535. The smallest
  // count, 4, leaves mainly the fixed slack.
  for (size_t n : {size_t(1520) * 1008, size_t(964) * 696, size_t(620) * 1008, size_t(4)}) {
    const BufferSizes b = buffer_sizes(n);
    SCOPED_TRACE(n);
    EXPECT_EQ(b.areaHandleMask, n / 4 + 200);
    EXPECT_EQ(b.fragmentCount, 4 * (n / 4) + 800 + 262144);
    EXPECT_EQ(b.renderView, 16 * (n / 4) + 3200 + 1048576);
    EXPECT_EQ(b.nearestDepth, b.renderView);
    EXPECT_EQ(b.depth, 64 * (n / 4) + 12800 + 4194304 + 65535);
    EXPECT_EQ(b.pick, b.depth / 4);
    EXPECT_EQ(b.shadowMask, b.pick / 4);
  }
  const BufferSizes full = buffer_sizes(size_t(1520) * 1008);
  EXPECT_EQ(full.depth, 28787199u);
  // The division truncates: 28787199 / 4 is 7196799.75.
  EXPECT_EQ(full.pick, 7196799u);
  EXPECT_EQ(full.shadowMask, 1799199u);
}

}  // namespace
}  // namespace tv
