// Sorting the (key, value) pairs the faces of a large mesh give (an edge's lower and higher
// index, a corner's vertex and face) into coarse ranges of their key, for the passes that
// would otherwise scatter them one by one over a table bigger than the caches. Each part of
// the faces counts its pairs per range and then writes them into its own stretch of one array
// per range, so a range holds its pairs part by part in face order; a pass then takes whole
// ranges on each worker and its scatter stays within a range's share of the table.
#pragma once
#include <algorithm>
#include <cstdint>

#include "core/parallel.h"

namespace tv {

struct RangePartition {
  static constexpr uint32_t kRanges = 256;
  uint32_t shift = 0;   // a key's range is key >> shift
  uint32_t ranges = 0;  // ranges in use: keys below `bound` fill them
  uint32_t begin[kRanges + 1] = {};      // range r's pairs are pairs[begin[r], begin[r + 1])
  uint32_t firstRange[kMeshParts + 1] = {};  // worker k takes ranges firstRange[k] .. firstRange[k + 1] - 1

  uint32_t key_begin(uint32_t r) const { return r << shift; }
  uint32_t key_end(uint32_t r, uint32_t bound) const {
    return uint32_t(std::min<uint64_t>(bound, uint64_t(r + 1) << shift));
  }
};

// Fills `pairs` (key << 32 | value, at most 3 per face) from pairs_of(f, emit), which calls
// emit(key, value) for each pair of face f; keys must be below `bound`. Returns false, leaving
// `pairs` unwritten, when a key is not below `bound`.
template <class PairsOf>
bool partition_by_range(uint32_t nf, uint32_t bound, uint64_t* pairs, PairsOf pairs_of, RangePartition& rp) {
  constexpr uint32_t kRanges = RangePartition::kRanges, kParts = kMeshParts;
  rp.shift = 0;
  while (((uint64_t(bound) + (uint64_t(1) << rp.shift) - 1) >> rp.shift) > kRanges) ++rp.shift;
  rp.ranges = uint32_t((uint64_t(bound) + (uint64_t(1) << rp.shift) - 1) >> rp.shift);
  const uint32_t shift = rp.shift;

  uint32_t counts[kParts][kRanges] = {};
  bool outside[kParts] = {};
  parallel_for(kParts, [&](uint32_t p) {
    const Slice s = part_slice(kParts, nf, p);
    for (uint32_t f = s.begin; f < s.end && !outside[p]; ++f)
      pairs_of(f, [&](uint32_t key, uint32_t) {
        if (key >= bound)
          outside[p] = true;
        else
          ++counts[p][key >> shift];
      });
  });
  for (uint32_t p = 0; p < kParts; ++p)
    if (outside[p]) return false;

  uint32_t next[kParts][kRanges];
  uint32_t total = 0;
  for (uint32_t r = 0; r < rp.ranges; ++r) {
    rp.begin[r] = total;
    for (uint32_t p = 0; p < kParts; ++p) next[p][r] = total, total += counts[p][r];
  }
  rp.begin[rp.ranges] = total;
  parallel_for(kParts, [&](uint32_t p) {
    const Slice s = part_slice(kParts, nf, p);
    uint32_t* to = next[p];
    for (uint32_t f = s.begin; f < s.end; ++f)
      pairs_of(f, [&](uint32_t key, uint32_t value) { pairs[to[key >> shift]++] = uint64_t(key) << 32 | value; });
  });

  // Runs of whole ranges, split where the pairs reach each part.
  rp.firstRange[0] = 0, rp.firstRange[kParts] = rp.ranges;
  for (uint32_t k = 1; k < kParts; ++k) {
    const uint32_t want = uint32_t(uint64_t(total) * k / kParts);
    rp.firstRange[k] = uint32_t(std::lower_bound(rp.begin, rp.begin + rp.ranges, want) - rp.begin);
    rp.firstRange[k] = std::max(rp.firstRange[k], rp.firstRange[k - 1]);
  }
  return true;
}

// Within range r: counts the pairs per key in table[key + 1], turns the counts into where each
// key's run begins (the range's first key at the range's first pair), then calls
// place(pair, table[key + 1]++) for each pair in order. Afterwards table[key + 1] is where
// key's run ends, which is where the next key's begins; the slots a range touches are its own.
template <class Place>
void scatter_range(const RangePartition& rp, uint32_t r, uint32_t bound, const uint64_t* pairs, uint32_t* table,
                   Place place) {
  const uint32_t b = rp.begin[r], e = rp.begin[r + 1];
  for (uint32_t i = b; i < e; ++i) ++table[uint32_t(pairs[i] >> 32) + 1];
  for (uint32_t key = rp.key_begin(r), end = rp.key_end(r, bound), at = b; key < end; ++key) {
    const uint32_t c = table[key + 1];
    table[key + 1] = at;
    at += c;
  }
  for (uint32_t i = b; i < e; ++i) place(pairs[i], table[uint32_t(pairs[i] >> 32) + 1]++);
}

}  // namespace tv
