// The record sort: order by signed key, permutation of the input, equal keys in short inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "mesh/record_sort.h"

namespace tv {
namespace {

enum class Pattern { Random, Sorted, Reversed, Constant, FewKeys, MixedSign };

std::vector<KeyedRecord> make(Pattern p, uint32_t n, std::mt19937& rng) {
  std::vector<KeyedRecord> r(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t key = 0;
    switch (p) {
      case Pattern::Random: key = rng() & 0x7FFFFFFF; break;
      case Pattern::Sorted: key = i; break;
      case Pattern::Reversed: key = n - i; break;
      case Pattern::Constant: key = 7; break;
      case Pattern::FewKeys: key = rng() % 3; break;
      case Pattern::MixedSign: key = rng(); break;  // the full u32 range: negative keys too
    }
    r[i] = {key, i};
  }
  return r;
}

bool by_key_then_value(const KeyedRecord& a, const KeyedRecord& b) {
  return int32_t(a.key) != int32_t(b.key) ? int32_t(a.key) < int32_t(b.key) : a.value < b.value;
}

// Sorted by signed key, and a permutation of the input (values are unique, so a sort of the
// output by (key, value) must equal a sort of the input).
TEST(RecordSort, EightByteRecordsAreAPermutationOrderedBySignedKey) {
  std::mt19937 rng(5);
  for (Pattern p : {Pattern::Random, Pattern::Sorted, Pattern::Reversed, Pattern::Constant, Pattern::FewKeys,
                    Pattern::MixedSign})
    for (uint32_t n : {2u, 5u, 6u, 7u, 100u, 101u, 102u, 103u, 5001u, 100000u}) {
      SCOPED_TRACE(testing::Message() << "pattern " << int(p) << " n " << n);
      std::vector<KeyedRecord> in = make(p, n, rng), out = in, scratch(n);
      record_sort(out.data(), scratch.data(), n);
      for (uint32_t i = 1; i < n; ++i) ASSERT_LE(int32_t(out[i - 1].key), int32_t(out[i].key)) << i;
      std::sort(in.begin(), in.end(), by_key_then_value);
      std::sort(out.begin(), out.end(), by_key_then_value);
      for (uint32_t i = 0; i < n; ++i) ASSERT_TRUE(in[i].key == out[i].key && in[i].value == out[i].value);
    }
}

TEST(RecordSort, FourByteRecords) {
  std::mt19937 rng(9);
  for (uint32_t n : {3u, 101u, 30000u}) {
    std::vector<uint32_t> in(n), scratch(n);
    for (auto& x : in) x = rng() % 1000;
    std::vector<uint32_t> out = in;
    record_sort(out.data(), scratch.data(), n);
    std::sort(in.begin(), in.end());
    EXPECT_EQ(in, out) << n;
  }
}

TEST(RecordSort, NoRecordOrOneRecordIsLeftAlone) {
  KeyedRecord one{5, 9}, scratch{1, 1};
  record_sort(&one, &scratch, 1);
  EXPECT_EQ(one.key, 5u);
  EXPECT_EQ(one.value, 9u);
  record_sort(static_cast<KeyedRecord*>(nullptr), nullptr, 0);
}

// Equal keys are never passed by the insertion pass, and short inputs skip the shuffle and
// the quicksort: the order among equal keys is then the input order.
TEST(RecordSort, ShortInputKeepsTheOrderOfEqualKeys) {
  std::vector<KeyedRecord> r = {{2, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}}, scratch(5);
  record_sort(r.data(), scratch.data(), 5);
  const uint32_t expected[] = {4, 1, 3, 0, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r[i].value, expected[i]);
}

// The untyped form agrees with the typed one, including the order among equal keys.
TEST(RecordSort, UntypedFormMatchesTypedForm) {
  std::mt19937 rng(3);
  std::vector<KeyedRecord> a = make(Pattern::FewKeys, 4000, rng), b = a, s(4000);
  record_sort(a.data(), s.data(), 4000);
  record_sort(static_cast<void*>(b.data()), s.data(), 4000, 8);
  for (uint32_t i = 0; i < 4000; ++i) ASSERT_EQ(a[i].value, b[i].value);
}

}  // namespace
}  // namespace tv
