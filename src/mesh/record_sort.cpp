// The record sort. Eight-byte records: shuffle, quicksort without position 0, insertion pass,
// whose order among equal keys callers depend on; large inputs split the quicksort's disjoint
// ranges over the runner's workers, which leaves that order as it is. Four-byte records are
// their own keys, so any sort gives the same array: a radix sort does it in a few passes.
#include "mesh/record_sort.h"

#include <algorithm>
#include <cstring>

#include "core/parallel.h"
#include "core/prefetch.h"

namespace tv {
namespace {

inline int32_t key_of(const KeyedRecord& r) { return int32_t(r.key); }

// From this many records on the quicksort's ranges are shared out to workers.
constexpr uint32_t kParallelRecords = 1u << 16;

// Six passes from source to destination with the array and the scratch alternating, each
// interleaving the four quarters (destination 4i + j takes source j*q + i; the last n mod 4
// records stay), break up runs that would make the quicksort's pivots poor. Three passes
// compose into one gather, so two gathers (array to scratch, scratch to array) give the
// six-pass result with a third of the memory traffic. Each gather writes every destination
// from a fixed source, so large arrays are gathered in parts at once.
template <class R>
void desort_shuffle(R* a, R* scratch, uint32_t n, uint32_t parts) {
  const uint32_t q = n / 4, body = 4 * q;
  auto from = [q, body](uint32_t d) { return d < body ? (d & 3) * q + (d >> 2) : d; };
  auto gather = [&](R* to, const R* source) {
    parallel_for(parts, [&](uint32_t k) {
      const Slice s = part_slice(parts, n, k);
      for (uint32_t d = s.begin; d < s.end; ++d) {
        if (d + kFetchAhead < s.end) __builtin_prefetch(source + from(from(from(d + kFetchAhead))));
        to[d] = source[from(from(from(d)))];
      }
    });
  };
  gather(scratch, a);
  gather(a, scratch);
}

// The pivot is the mean of the two end keys with the sum taken as unsigned 32 bits. For
// keys of mixed or negative sign that sum can wrap and give a pivot outside both keys, and
// then the scans below would run off the range; the true mean is used in that case. Every
// key the mesh operations sort is non-negative, where both agree.
inline int32_t pivot_of(int32_t lo, int32_t hi) {
  const int32_t p = int32_t((uint32_t(lo) + uint32_t(hi)) >> 1);
  const int32_t mn = lo < hi ? lo : hi, mx = lo < hi ? hi : lo;
  if (p >= mn && p <= mx) return p;
  return int32_t((int64_t(lo) + int64_t(hi)) >> 1);
}

struct Range {
  int64_t lo, hi;
};

// One partition of lo..hi (at least six records); i and j are where the scans stopped.
template <class R>
void partition(R* a, int64_t lo, int64_t hi, int64_t& iOut, int64_t& jOut) {
  const int32_t pivot = pivot_of(key_of(a[lo]), key_of(a[hi]));
  int64_t i = lo, j = hi;
  while (i <= j) {
    while (key_of(a[i]) < pivot) ++i;
    while (key_of(a[j]) > pivot) --j;
    if (i <= j) {
      const R t = a[i];
      a[i] = a[j];
      a[j] = t;
      ++i;
      --j;
    }
  }
  iOut = i;
  jOut = j;
}

template <class R>
void quicksort(R* a, Range whole) {
  // The smaller part is sorted first and the larger waits on the stack, so the stack never
  // holds more than log2(n) ranges.
  Range stack[72];
  int top = 0;
  stack[top++] = whole;
  while (top > 0) {
    Range r = stack[--top];
    for (;;) {
      const int64_t lo = r.lo, hi = r.hi;
      if (hi - lo < 5) break;
      int64_t i, j;
      partition(a, lo, hi, i, j);
      const bool left = lo < j, right = i < hi;
      if (left && right) {
        if (j - lo < hi - i) {
          stack[top++] = {i, hi};
          r = {lo, j};
        } else {
          stack[top++] = {lo, j};
          r = {i, hi};
        }
      } else if (left) {
        r = {lo, j};
      } else if (right) {
        r = {i, hi};
      } else {
        break;
      }
    }
  }
}

// The ranges the quicksort leaves after its first partitions are disjoint, and each is then
// sorted by the same steps whichever thread runs them and in whatever order, so the result is
// that of the one-thread quicksort. The first partitions split the largest ranges, one per
// worker at once, until every range is small next to n; then the ranges go to the least loaded
// worker, largest first.
template <class R>
void quicksort_on_workers(R* a, uint32_t n) {
  constexpr int kMaxRanges = 64;
  Range ranges[kMaxRanges];
  int count = 0;
  ranges[count++] = {1, int64_t(n) - 1};
  const uint32_t workers = sort_parts(n);
  const int64_t target = int64_t(n) / (3 * workers);
  for (;;) {
    // The largest ranges still above the target, as many as there is room for.
    int order[kMaxRanges];
    for (int r = 0; r < count; ++r) order[r] = r;
    std::sort(order, order + count, [&](int x, int y) { return ranges[x].hi - ranges[x].lo > ranges[y].hi - ranges[y].lo; });
    int picked = 0;
    while (picked < int(workers) && picked < count && count + picked + 1 <= kMaxRanges) {
      const Range& r = ranges[order[picked]];
      if (r.hi - r.lo <= target || r.hi - r.lo < 5) break;
      ++picked;
    }
    if (picked == 0) break;
    int64_t is[kMeshParts], js[kMeshParts];
    auto split = [&](uint32_t k) { partition(a, ranges[order[k]].lo, ranges[order[k]].hi, is[k], js[k]); };
    if (picked > 1 && n >= kParallelMeshFaces) {
      parallel_for(uint32_t(picked), split);
    } else {
      for (int k = 0; k < picked; ++k) split(uint32_t(k));
    }
    // Each picked range gives way to its non-empty parts; the first part takes its place.
    for (int k = 0; k < picked; ++k) {
      const Range r = ranges[order[k]];
      int slot = order[k];
      bool placed = false;
      const Range parts[2] = {{r.lo, js[k]}, {is[k], r.hi}};
      const bool keep[2] = {r.lo < js[k], is[k] < r.hi};
      for (int p = 0; p < 2; ++p) {
        if (!keep[p]) continue;
        if (!placed) {
          ranges[slot] = parts[p];
          placed = true;
        } else {
          ranges[count++] = parts[p];
        }
      }
      if (!placed) ranges[slot] = {0, -1};  // nothing left: an empty range sorts as nothing
    }
  }
  std::sort(ranges, ranges + count, [](const Range& x, const Range& y) { return x.hi - x.lo > y.hi - y.lo; });
  uint8_t owner[kMaxRanges];
  int64_t load[kMeshParts] = {};
  for (int r = 0; r < count; ++r) {
    const int w = int(std::min_element(load, load + workers) - load);
    owner[r] = uint8_t(w);
    load[w] += ranges[r].hi - ranges[r].lo + 1;
  }
  parallel_for(workers, [&](uint32_t w) {
    for (int r = 0; r < count; ++r)
      if (owner[r] == w) quicksort(a, ranges[r]);
  });
}

// Whether every key is at least the one before it: then the insertion pass moves nothing. A
// large array is looked at in parts at once.
template <class R>
bool in_order(const R* a, uint32_t n) {
  const uint32_t parts = mesh_parts(n);
  bool out[kMeshParts] = {};
  parallel_for(parts, [&](uint32_t k) {
    const Slice s = part_slice(parts, n, k);
    for (uint32_t i = s.begin == 0 ? 1 : s.begin; i < s.end && !out[k]; ++i) out[k] = key_of(a[i - 1]) > key_of(a[i]);
  });
  for (uint32_t k = 0; k < parts; ++k)
    if (out[k]) return false;
  return true;
}

template <class R>
void insertion_pass(R* a, uint32_t n) {
  if (n >= kParallelMeshFaces && in_order(a, n)) return;
  for (uint32_t k = 1; k < n; ++k) {
    const R r = a[k];
    const int32_t key = key_of(r);
    uint32_t m = k;
    while (m > 0 && key_of(a[m - 1]) > key) {
      a[m] = a[m - 1];
      --m;
    }
    a[m] = r;
  }
}

void sort_keyed(KeyedRecord* a, KeyedRecord* scratch, uint32_t n) {
  if (n <= 1) return;
  if (n > 100) desort_shuffle(a, scratch, n, mesh_parts(n));
  if (n >= kParallelRecords)
    quicksort_on_workers(a, n);
  else
    quicksort(a, Range{1, int64_t(n) - 1});
  insertion_pass(a, n);
}

// Least significant digit first, one byte per pass, the top byte with its sign bit flipped
// so that the unsigned digit order is the signed key order. A pass whose digit is the same in
// every key moves nothing and is left out; an odd number of passes ends with a copy back.
void radix_sort_keys(uint32_t* a, uint32_t* scratch, uint32_t n) {
  uint32_t counts[4][256] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t k = a[i] ^ 0x80000000u;
    ++counts[0][k & 255];
    ++counts[1][(k >> 8) & 255];
    ++counts[2][(k >> 16) & 255];
    ++counts[3][k >> 24];
  }
  uint32_t* src = a;
  uint32_t* dst = scratch;
  for (int d = 0; d < 4; ++d) {
    const uint32_t shift = 8 * uint32_t(d);
    uint32_t* c = counts[d];
    if (c[((src[0] ^ 0x80000000u) >> shift) & 255] == n) continue;
    uint32_t sum = 0;
    for (int b = 0; b < 256; ++b) {
      const uint32_t t = c[b];
      c[b] = sum;
      sum += t;
    }
    for (uint32_t i = 0; i < n; ++i) dst[c[((src[i] ^ 0x80000000u) >> shift) & 255]++] = src[i];
    std::swap(src, dst);
  }
  if (src != a) std::memcpy(a, src, size_t(n) * sizeof(uint32_t));
}

void sort_keys(uint32_t* a, uint32_t* scratch, uint32_t n) {
  if (n <= 1) return;
  if (n < 256) {
    std::sort(a, a + n, [](uint32_t x, uint32_t y) { return int32_t(x) < int32_t(y); });
    return;
  }
  radix_sort_keys(a, scratch, n);
}

}  // namespace

void record_sort(uint32_t* records, uint32_t* scratch, uint32_t n) { sort_keys(records, scratch, n); }
void record_sort(KeyedRecord* records, KeyedRecord* scratch, uint32_t n) { sort_keyed(records, scratch, n); }

void record_sort(void* records, void* scratch, uint32_t n, uint32_t recordSize) {
  if (recordSize == 8)
    sort_keyed(static_cast<KeyedRecord*>(records), static_cast<KeyedRecord*>(scratch), n);
  else
    sort_keys(static_cast<uint32_t*>(records), static_cast<uint32_t*>(scratch), n);
}

}  // namespace tv
