#include "core/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/font.h"

namespace tv {
namespace {

constexpr int W = 64, H = 40;
constexpr uint32_t kGreen = 0x00FF00;

std::vector<uint32_t> outline(PackedPoint a, PackedPoint b, PackedPoint limit = {W - 1, H - 1}) {
  std::vector<uint32_t> bmp(size_t(W) * H, 0);
  draw_outline(bmp.data(), W, kGreen, a, b, limit);
  return bmp;
}

int count(const std::vector<uint32_t>& bmp, uint32_t colour) {
  int n = 0;
  for (uint32_t p : bmp) n += p == colour;
  return n;
}

TEST(DrawOutline, ClosedOutlineWithBothCornersIncluded) {
  // Corners given in either order draw the same rectangle.
  for (auto [a, b] : {std::pair{PackedPoint{3, 4}, PackedPoint{10, 8}}, std::pair{PackedPoint{10, 8}, PackedPoint{3, 4}}}) {
    const auto bmp = outline(a, b);
    auto at = [&](int x, int y) { return bmp[size_t(y) * W + size_t(x)]; };
    EXPECT_EQ(count(bmp, kGreen), 2 * 7 + 2 * 4);  // the perimeter of 8 x 5 pixels
    for (int x = 3; x <= 10; ++x) {
      EXPECT_EQ(at(x, 4), kGreen);
      EXPECT_EQ(at(x, 8), kGreen);
    }
    for (int y = 4; y <= 8; ++y) {
      EXPECT_EQ(at(3, y), kGreen);
      EXPECT_EQ(at(10, y), kGreen);
    }
    EXPECT_EQ(at(5, 6), 0u);  // inside stays
  }
}

TEST(DrawOutline, Rejections) {
  struct Case {
    PackedPoint a, b, limit;
  };
  const Case cases[] = {
      {{0, 10}, {20, 20}, {W - 1, H - 1}},   // A.x must be above 0
      {{10, 0}, {20, 20}, {W - 1, H - 1}},   // A.y must be above 0
      {{-5, 10}, {20, 20}, {W - 1, H - 1}},  // negative A
      {{40, 10}, {20, 20}, {30, 30}},        // A.x beyond the limit
      {{10, 31}, {20, 5}, {30, 30}},         // A.y beyond the limit
      {{5, 10}, {20, 10}, {W - 1, H - 1}},   // same y
      {{7, 10}, {7, 20}, {W - 1, H - 1}},    // same x
  };
  for (const Case& c : cases) EXPECT_EQ(count(outline(c.a, c.b, c.limit), kGreen), 0) << c.a.x << "," << c.a.y;
  // A exactly on the limit is accepted; B is never tested against it.
  EXPECT_GT(count(outline({30, 30}, {40, 35}, {30, 30}), kGreen), 0);
}

struct InkBox {
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1, pixels = 0;
};
InkBox ink(const std::vector<uint32_t>& bmp, int width) {
  InkBox b;
  for (size_t i = 0; i < bmp.size(); ++i) {
    if (bmp[i] == 0) continue;
    EXPECT_EQ(bmp[i], 0xFFFFFFu);
    const int x = int(i % size_t(width)), y = int(i / size_t(width));
    b.minX = std::min(b.minX, x);
    b.maxX = std::max(b.maxX, x);
    b.minY = std::min(b.minY, y);
    b.maxY = std::max(b.maxY, y);
    ++b.pixels;
  }
  return b;
}

TEST(DrawText, GlyphsSitInTheirCellsInBothFonts) {
  for (Font f : {Font::Normal, Font::Compact}) {
    const int h = font_height(f);
    std::vector<uint32_t> bmp(size_t(120) * 30, 0);
    draw_text(bmp.data(), 120, 3, 2, "rotary    ", f);  // trailing spaces draw nothing
    const InkBox b = ink(bmp, 120);
    EXPECT_GE(b.minX, 3);
    EXPECT_LE(b.maxX, 3 + 6 * 8 - 1);
    EXPECT_GE(b.minY, 2);
    EXPECT_LE(b.maxY, 2 + h - 1);
    EXPECT_GT(b.pixels, 20);
  }
}

TEST(DrawText, EveryCodeFrom1To127HasInkAndCode0IsBlank) {
  for (Font f : {Font::Normal, Font::Compact}) {
    for (unsigned c = 1; c < 128; ++c) {
      if (c == 32) continue;  // space
      bool any = false;
      for (int r = 0; r < font_height(f) && !any; ++r)
        for (int x = 0; x < 8; ++x) any = any || glyph_ink(f, c, r, x);
      EXPECT_TRUE(any) << "code " << c;
    }
    for (int r = 0; r < font_height(f); ++r)
      for (int x = 0; x < 8; ++x) EXPECT_FALSE(glyph_ink(f, 0, r, x));
  }
  // Code page 437 shapes, not ASCII: the heart (3) differs from the diamond (4) and both differ
  // from their neighbours among the letters.
  int diff = 0;
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < 8; ++x) diff += glyph_ink(Font::Normal, 3, r, x) != glyph_ink(Font::Normal, 4, r, x);
  EXPECT_GT(diff, 4);
}

TEST(DrawText, BytesAbove127AdvanceWithoutDrawing) {
  std::vector<uint32_t> bmp(size_t(64) * 20, 0);
  const char text[] = {char(0xC4), 'I', 0};
  draw_text(bmp.data(), 64, 0, 0, text, Font::Normal);
  const InkBox b = ink(bmp, 64);
  EXPECT_GE(b.minX, 8);  // only the I, in the second cell
}

// The streaming fill writes exactly [start, start + bytes) with the pattern on four-byte
// boundaries, whatever the alignment of either end and however short the range (head only,
// head and tail without a middle, 16-byte steps past the 64-byte ones).
TEST(StreamFill, WritesExactlyTheRangeAtEveryAlignment) {
  constexpr uint32_t kValue = 0x11223344u;
  alignas(16) uint8_t buf[256];
  for (size_t start : {0u, 1u, 3u, 4u, 13u, 16u})
    for (size_t bytes : {0u, 1u, 5u, 15u, 16u, 17u, 47u, 64u, 80u, 127u, 200u}) {
      std::memset(buf, 0xAB, sizeof buf);
      stream_fill(buf + start, bytes, kValue);
      for (size_t i = 0; i < sizeof buf; ++i) {
        const bool inside = i >= start && i < start + bytes;
        const uint8_t want = inside ? uint8_t(kValue >> (8 * (i & 3))) : 0xAB;
        ASSERT_EQ(buf[i], want) << "start " << start << " bytes " << bytes << " at " << i;
      }
    }
  std::vector<uint32_t> words(37, 7);
  fill_streaming(words.data() + 1, 0xFFFFFFFFu, 35);
  EXPECT_EQ(words.front(), 7u);
  EXPECT_EQ(words.back(), 7u);
  EXPECT_EQ(std::count(words.begin(), words.end(), 0xFFFFFFFFu), 35);
}

}  // namespace
}  // namespace tv
