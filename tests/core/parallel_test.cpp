/*
 * Checks how work is divided among threads and that the divided parts really run. The slice tests
 * walk the parts in order, each having to begin where the previous one ended and the last ending
 * at the item count, so no item is lost or shared. One test runs the quarters through
 * parallel_for, and the last pins the part counts at their thresholds.
 */
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace tv {
namespace {

TEST(Parallel, QuarterSlices) {
  struct Case {
    uint32_t n;
    uint32_t sizes[4];
  };
  // Each share is n / 4 rounded down and the last worker adds the remainder: 10 gives 2, 2, 2 and
  // 10 - 6 = 4.
  for (const Case& c : {Case{3, {0, 0, 0, 3}}, Case{10, {2, 2, 2, 4}}, Case{0, {0, 0, 0, 0}}, Case{8, {2, 2, 2, 2}}}) {
    uint32_t expectBegin = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      const Slice s = quarter_slice(c.n, i);
      EXPECT_EQ(s.begin, expectBegin) << c.n << " worker " << i;
      EXPECT_EQ(s.end - s.begin, c.sizes[i]) << c.n << " worker " << i;
      expectBegin = s.end;
    }
    EXPECT_EQ(expectBegin, c.n);
    // An index of just the top bit selects the whole range instead of a quarter.
    const Slice whole = quarter_slice(c.n, 0x80000000u);
    EXPECT_EQ(whole.begin, 0u);
    EXPECT_EQ(whole.end, c.n);
  }
}

TEST(Parallel, EveryRunnerWorkerGetsItsIndexOnce) {
  std::atomic<uint32_t> seen[4] = {};
  std::vector<uint32_t> out(1000, 0);
  parallel_for(kRunnerParts, [&](uint32_t index) {
    // Keeps a bad index from reaching seen; a failure returns from this lambda only.
    ASSERT_LT(index, 4u);
    seen[index].fetch_add(1);
    const Slice s = quarter_slice(uint32_t(out.size()), index);
    for (uint32_t i = s.begin; i < s.end; ++i) out[i] = index + 1;  // disjoint slices
  });
  for (auto& s : seen) EXPECT_EQ(s.load(), 1u);
  EXPECT_EQ(out[0], 1u);
  // Quarters of 1000 hold 250, so element 499 is the last of index 1, which stores 2.
  EXPECT_EQ(out[499], 2u);
  EXPECT_EQ(out[999], 4u);
  for (uint32_t v : out) ASSERT_NE(v, 0u);
}

TEST(Parallel, PartSlicesCoverTheItemsInOrder) {
  // With 4000000001 items, a cut point taken as n * k / parts needs a 64-bit product from k = 2
  // on.
  for (uint32_t parts : {1u, 3u, 8u, 15u})
    for (uint32_t n : {0u, 1u, 7u, 100u, 4000000001u}) {
      uint32_t at = 0;
      for (uint32_t k = 0; k < parts; ++k) {
        const Slice s = part_slice(parts, n, k);
        ASSERT_EQ(s.begin, at) << parts << " parts of " << n;
        ASSERT_LE(s.end - s.begin, n / parts + 1) << parts << " parts of " << n;
        at = s.end;
      }
      EXPECT_EQ(at, n) << parts << " parts of " << n;
    }
}

// The counts follow the data and the fixed limits alone (the machine plays no part).
TEST(Parallel, PartCounts) {
  EXPECT_EQ(clamp_parts(0), 1u);
  EXPECT_EQ(clamp_parts(4), 4u);
  EXPECT_EQ(clamp_parts(64), kMaxParts);
  // Expected is items / perPart + 1, capped at kMaxParts: 1000000 / 250000 gives 4 + 1. A perPart
  // of 0 yields the cap.
  const struct {
    uint64_t items, perPart;
    uint32_t parts;
  } cases[] = {{0, 200000, 1}, {199999, 200000, 1}, {200000, 200000, 2}, {1000000, 250000, 5},
               {uint64_t(1) << 40, 1, kMaxParts}, {5, 0, kMaxParts}};
  for (const auto& c : cases) EXPECT_EQ(parts_for(c.items, c.perPart), c.parts) << c.items << " / " << c.perPart;
  EXPECT_EQ(mesh_parts(kParallelMeshFaces - 1), 1u);
  EXPECT_EQ(mesh_parts(kParallelMeshFaces), kMeshParts);
  // Below the threshold a sort still gets kRunnerParts, where mesh_parts falls to 1.
  EXPECT_EQ(sort_parts(kParallelMeshFaces - 1), kRunnerParts);
  EXPECT_EQ(sort_parts(kParallelMeshFaces), kMeshParts);
}

}  // namespace
}  // namespace tv
