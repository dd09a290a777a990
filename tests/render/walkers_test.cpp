// Edge walkers: the fill convention, the seam between two regions, row and column clipping and
// the rounding and saturation of vertex coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/raster.h"
#include "render/raster_setup.h"
#include "render/span_util.h"

namespace tv {
namespace {

// Counts, per pixel, how often a span covered it (span contract set-up, no depth).
struct Coverage {
  int width, height;
  std::vector<int> count;
  SpanTarget target;
  Coverage(int w, int h, Region r) : width(w), height(h), count(size_t(w) * h, 0) {
    target.region = r;
    target.stride = w;
    // The span callback receives only the target, so pass carries the pointer back to this
    // object's counts. It holds the address of this very object, so a Coverage has to be built in
    // place and handed on by reference.
    target.pass = this;
  }
  int at(int x, int y) const { return count[size_t(y) * width + x]; }
  int total() const {
    int n = 0;
    for (int c : count) n += c;
    return n;
  }
};

// Stands in for a drawing span: span_setup turns the two ends into a clipped column range, and a
// false return leaves the row uncounted.
void count_span(const SpanTarget& t, int32_t row, const FlatEnd& ea, const FlatEnd& eb) {
  const FlatEnd *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return;
  auto* c = static_cast<Coverage*>(t.pass);
  // The range is half-open: left 3 and right 7 add one to columns 3, 4, 5 and 6. Adding instead of
  // setting a flag makes a pixel drawn twice show up as 2.
  for (int32_t x = s.left; x < s.right; ++x) ++c->count[size_t(row) * c->width + x];
}

// Expects three vertices, to match the three depths. Counts add up over calls on one Coverage, so
// several faces can be drawn into it and checked together.
void walk(Coverage& c, std::vector<IntVertex> v) {
  const float z[3] = {0, 0, 0};
  walk_flat(v.data(), z, c.target, count_span);
}

TEST(FillConvention, RightTriangleCoversTopInclusiveLeftInclusivePixels) {
  Coverage c(16, 16, {0, 16, 0, 16});
  walk(c, {{0, 0}, {8, 0}, {0, 8}});
  // Row y covers columns [0, 8 - y); row 8 (the bottom vertex) is never drawn.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(c.at(x, y), (y < 8 && x < 8 - y) ? 1 : 0) << x << "," << y;
}

TEST(FillConvention, SharedEdgesCoverEachPixelOnce) {
  struct Case {
    const char* name;
    std::vector<std::vector<IntVertex>> faces;
    // Expected total, or -1 where only overlap and row gaps are checked. The square spans 2 to 12
    // on both axes, giving 10 * 10 = 100; the fan spans 1 to 13, giving 12 * 12 = 144.
    int pixels;
  };
  const Case cases[] = {
      {"square split on its diagonal", {{{2, 2}, {12, 2}, {12, 12}}, {{2, 2}, {12, 12}, {2, 12}}}, 100},
      {"fan of four around a centre",
       {{{7, 7}, {1, 1}, {13, 1}}, {{7, 7}, {13, 1}, {13, 13}}, {{7, 7}, {13, 13}, {1, 13}}, {{7, 7}, {1, 13}, {1, 1}}},
       144},
      {"slanted quad", {{{1, 0}, {14, 3}, {3, 15}}, {{14, 3}, {15, 14}, {3, 15}}}, -1},
  };
  for (const Case& k : cases) {
    Coverage c(16, 16, {0, 16, 0, 16});
    for (const auto& f : k.faces) walk(c, f);
    for (int i = 0; i < 256; ++i) EXPECT_LE(c.count[i], 1) << k.name << " pixel " << i;
    if (k.pixels >= 0) {
      EXPECT_EQ(c.total(), k.pixels) << k.name;
    }
    // No gap: every row's covered pixels are contiguous.
    for (int y = 0; y < 16; ++y) {
      // On an empty row first stays -1, which stops the second loop before it reads a pixel.
      int first = -1, last = -1;
      for (int x = 0; x < 16; ++x)
        if (c.at(x, y)) last = x, first = first < 0 ? x : first;
      for (int x = first; first >= 0 && x <= last; ++x) EXPECT_EQ(c.at(x, y), 1) << k.name << " gap at " << x << "," << y;
    }
  }
}

TEST(FillConvention, DegenerateTrianglesDrawNothing) {
  const std::vector<std::vector<IntVertex>> cases = {
      {{0, 5}, {10, 5}, {4, 5}},  // one row
      {{3, 1}, {3, 1}, {3, 9}},   // zero width
  };
  for (const auto& f : cases) {
    Coverage c(16, 16, {0, 16, 0, 16});
    walk(c, f);
    EXPECT_EQ(c.total(), 0);
  }
}

// Row 16 belongs to the bottom band alone, since a region's bottom is exclusive. The third face
// covers little more than rows 15 and 16, so it lies right on the seam.
TEST(RegionSeam, TwoBandsDrawWhatOneRegionDraws) {
  const std::vector<std::vector<IntVertex>> faces = {
      {{3, 1}, {29, 9}, {11, 30}}, {{30, 2}, {2, 17}, {25, 31}}, {{0, 15}, {31, 16}, {16, 17}}};
  for (const auto& f : faces) {
    Coverage whole(32, 32, {0, 32, 0, 32});
    Coverage top(32, 32, {0, 16, 0, 32}), bottom(32, 32, {16, 32, 0, 32});
    walk(whole, f);
    walk(top, f);
    walk(bottom, f);
    for (int i = 0; i < 32 * 32; ++i) {
      EXPECT_EQ(top.count[i] + bottom.count[i], whole.count[i]) << "pixel " << i;
      EXPECT_LE(whole.count[i], 1);
    }
    // Without this, a walker that drew nothing would pass the comparisons above.
    EXPECT_GT(whole.total(), 0);
  }
}

TEST(RegionClip, QuadrantsTileTheView) {
  // The vertices lie beyond all four sides of the 48 by 40 view, so both rows and columns have to
  // be clipped.
  const std::vector<IntVertex> f = {{-20, -5}, {70, 20}, {10, 60}};
  Coverage whole(48, 40, {0, 40, 0, 48});
  walk(whole, f);
  std::vector<int> sum(48 * 40, 0);
  for (int q = 0; q < 4; ++q) {
    Coverage c(48, 40, quadrant_region(48, 40, q));
    walk(c, f);
    const Region r = quadrant_region(48, 40, q);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 48; ++x) {
        const bool inside = y >= r.top && y < r.bottom && x >= r.left && x < r.right;
        if (!inside) {
          // Checked for each quadrant by itself, because the sum could still match if one quadrant
          // drew a pixel that belonged to another.
          EXPECT_EQ(c.at(x, y), 0) << "quadrant " << q << " wrote outside itself";
        }
        sum[size_t(y) * 48 + x] += c.at(x, y);
      }
  }
  EXPECT_EQ(sum, whole.count);
}

// Ties go to the even neighbour, so 1.5 and 2.5 both give 2. Values outside the signed 16-bit
// range stop at its limits, and NaN is expected at the lower one.
TEST(VertexRounding, RoundsToEvenAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float in;
    int32_t out;
  } cases[] = {{1.5f, 2},       {2.5f, 2},         {-1.5f, -2},       {40000.f, 32767}, {-40000.f, -32768},
               {1e30f, 32767},  {-1e30f, -32768},  {nan, -32768},     {32767.4f, 32767}, {-0.4f, 0}};
  for (const auto& c : cases) EXPECT_EQ(round_saturate16(c.in), c.out) << c.in;
}

TEST(Walkers, HugeAndNonNumberVerticesStayInsideTheRegion) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The last triangle needs no saturation, but its top edge is 65534 columns wide over a single
  // row, a difference that does not fit in 16 bits.
  const Vec3 screen[][3] = {
      {{-1e9f, -1e9f, 0}, {1e9f, 5, 0}, {3, 1e9f, 0}},
      {{nan, 3, 0}, {10, nan, 0}, {20, 20, 0}},
      {{-32767, 0, 0}, {32767, 1, 0}, {0, 47, 0}},
  };
  for (const auto& s : screen) {
    IntVertex iv[3];
    make_int_vertices(s, iv, 3);
    // The region leaves a margin of four pixels inside the buffer, so a span that strays slightly
    // is counted there and can be detected.
    Coverage c(32, 32, {4, 28, 4, 28});
    walk(c, {iv[0], iv[1], iv[2]});
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (y < 4 || y >= 28 || x < 4 || x >= 28) {
          EXPECT_EQ(c.at(x, y), 0);
        }
  }
}

}  // namespace
}  // namespace tv
