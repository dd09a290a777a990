#include "core/edge_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace tv {
namespace {

using namespace walk_detail;

struct Corner {
  int32_t x, y;
};

struct Span {
  int32_t row, a, b;
  float za, zb;
};

template <EmptyFaces Empty>
std::vector<Span> walk(const Corner c[3], const float z[3], int32_t top, int32_t bottom) {
  std::vector<Span> out;
  walk_rows<FlatPolicy, Empty>(c[0], c[1], c[2], z[0], z[1], z[2], top, bottom,
                               [&](int32_t row, const FlatEnd& a, const FlatEnd& b) {
                                 out.push_back({row, a.x, b.x, a.z, b.z});
                               });
  return out;
}

std::vector<Span> non_empty(const std::vector<Span>& spans) {
  std::vector<Span> out;
  for (const Span& s : spans)
    if (s.a != s.b) out.push_back(s);
  return out;
}

// Rows y0 .. y2 - 1 of the sorted corners, clipped to [top, bottom); the long edge first.
TEST(EdgeWalk, RowsAndEndsOfATriangle) {
  const Corner c[3] = {{0, 0}, {8, 4}, {0, 8}};
  const float z[3] = {1, 2, 3};
  const auto spans = walk<EmptyFaces::Walk>(c, z, 0, 100);
  ASSERT_EQ(spans.size(), 8u);
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(spans[size_t(i)].row, i);
    EXPECT_EQ(spans[size_t(i)].a, 0);  // the long edge, corner 0 to corner 2, stays at x = 0
    EXPECT_EQ(spans[size_t(i)].b, i <= 4 ? 2 * i : 16 - 2 * i);
  }
  const auto clipped = walk<EmptyFaces::Walk>(c, z, 3, 6);
  ASSERT_EQ(clipped.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(clipped[i].row, spans[3 + i].row);
    EXPECT_EQ(clipped[i].b, spans[3 + i].b);
    EXPECT_EQ(clipped[i].za, spans[3 + i].za);  // a clipped walk keeps the unclipped values
    EXPECT_EQ(clipped[i].zb, spans[3 + i].zb);
  }
}

// Leaving out faces before the walk drops only spans with equal ends: small random faces,
// among them corners in one column and two-row faces with the lone corner on either row.
TEST(EdgeWalk, SkippedFacesHaveOnlyEmptySpans) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> coordinate(-3, 3);
  int skipped = 0;
  for (int n = 0; n < 20000; ++n) {
    Corner c[3];
    for (Corner& k : c) k = {coordinate(random), coordinate(random)};
    const float z[3] = {float(coordinate(random)), 0.5f, float(coordinate(random))};
    const auto all = walk<EmptyFaces::Walk>(c, z, -2, 2);
    const auto kept = walk<EmptyFaces::Skip>(c, z, -2, 2);
    if (kept.empty() && !all.empty()) ++skipped;
    ASSERT_TRUE(kept.empty() || kept.size() == all.size()) << n;
    const auto a = non_empty(all), k = non_empty(kept);
    ASSERT_EQ(a.size(), k.size()) << n;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].row, k[i].row);
      EXPECT_EQ(a[i].a, k[i].a);
      EXPECT_EQ(a[i].b, k[i].b);
    }
  }
  EXPECT_GT(skipped, 100);  // the cases that are left out do occur
}

}  // namespace
}  // namespace tv
