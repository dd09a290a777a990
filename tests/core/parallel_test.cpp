/*
 * Checks how quarter_slice divides a range among four workers and how run_in_parallel gives each
 * worker a base value with its index in the two lowest bits. The second test joins the two:
 * workers fill their own slices, and the values left show who wrote where.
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
  // The first three slices get n / 4 rounded down and the last also takes the remainder, so 10
  // gives 2, 2, 2, 4.
  for (const Case& c : {Case{3, {0, 0, 0, 3}}, Case{10, {2, 2, 2, 4}}, Case{0, {0, 0, 0, 0}}, Case{8, {2, 2, 2, 2}}}) {
    uint32_t expectBegin = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      const Slice s = quarter_slice(c.n, i);
      EXPECT_EQ(s.begin, expectBegin) << c.n << " worker " << i;
      EXPECT_EQ(s.end - s.begin, c.sizes[i]) << c.n << " worker " << i;
      expectBegin = s.end;
    }
    EXPECT_EQ(expectBegin, c.n);
    const Slice whole = quarter_slice(c.n, 0x80000000u);
    EXPECT_EQ(whole.begin, 0u);
    EXPECT_EQ(whole.end, c.n);
  }
}

TEST(Parallel, EveryWorkerGetsBaseAndIndexOnce) {
  std::atomic<uint32_t> seen[4] = {};
  std::vector<uint32_t> out(1000, 0);
  run_in_parallel(
      [&](uint32_t param) {
        EXPECT_EQ(param & ~3u, 0x80000000u);  // bit 31 intact, index in the two lowest bits
        const uint32_t index = param & 3;
        seen[index].fetch_add(1);
        const Slice s = quarter_slice(uint32_t(out.size()), index);
        for (uint32_t i = s.begin; i < s.end; ++i) out[i] = index + 1;  // disjoint slices
      },
      0x80000000u);
  for (auto& s : seen) EXPECT_EQ(s.load(), 1u);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[499], 2u);
  EXPECT_EQ(out[999], 4u);
  for (uint32_t v : out) ASSERT_NE(v, 0u);
}

}  // namespace
}  // namespace tv
