// The record sort: shuffle, quicksort without position 0, insertion pass.
#include "mesh/record_sort.h"

#include <cstring>

namespace tv {
namespace {

inline int32_t key_of(uint32_t r) { return int32_t(r); }
inline int32_t key_of(const KeyedRecord& r) { return int32_t(r.key); }

// Six passes from source to destination with the array and the scratch alternating; an even
// number of passes brings the records back into the array. Each pass interleaves the four
// quarters, which breaks up runs that would make the quicksort's pivots poor.
template <class R>
void desort_shuffle(R* a, R* scratch, uint32_t n) {
  const uint32_t q = n / 4, tail = n % 4;
  R* src = a;
  R* dst = scratch;
  for (int pass = 0; pass < 6; ++pass) {
    for (uint32_t i = 0; i < q; ++i)
      for (uint32_t j = 0; j < 4; ++j) dst[4 * i + j] = src[j * q + i];
    for (uint32_t t = 0; t < tail; ++t) dst[n - tail + t] = src[n - tail + t];
    R* s = src;
    src = dst;
    dst = s;
  }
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

template <class R>
void quicksort(R* a, uint32_t lo0, uint32_t hi0) {
  struct Range {
    int64_t lo, hi;
  };
  // The smaller part is sorted first and the larger waits on the stack, so the stack never
  // holds more than log2(n) ranges.
  Range stack[72];
  int top = 0;
  stack[top++] = {lo0, hi0};
  while (top > 0) {
    Range r = stack[--top];
    for (;;) {
      const int64_t lo = r.lo, hi = r.hi;
      if (hi - lo < 5) break;
      const int32_t pivot = pivot_of(key_of(a[lo]), key_of(a[hi]));
      int64_t i = lo, j = hi;
      while (i <= j) {
        while (key_of(a[i]) < pivot) ++i;
        while (key_of(a[j]) > pivot) --j;
        if (i <= j) {
          R t = a[i];
          a[i] = a[j];
          a[j] = t;
          ++i;
          --j;
        }
      }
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

template <class R>
void insertion_pass(R* a, uint32_t n) {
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

template <class R>
void sort_records(R* a, R* scratch, uint32_t n) {
  if (n <= 1) return;
  if (n > 100) desort_shuffle(a, scratch, n);
  if (n >= 2) quicksort(a, 1, n - 1);
  insertion_pass(a, n);
}

}  // namespace

void record_sort(uint32_t* records, uint32_t* scratch, uint32_t n) { sort_records(records, scratch, n); }
void record_sort(KeyedRecord* records, KeyedRecord* scratch, uint32_t n) { sort_records(records, scratch, n); }

void record_sort(void* records, void* scratch, uint32_t n, uint32_t recordSize) {
  if (recordSize == 8)
    sort_records(static_cast<KeyedRecord*>(records), static_cast<KeyedRecord*>(scratch), n);
  else
    sort_records(static_cast<uint32_t*>(records), static_cast<uint32_t*>(scratch), n);
}

}  // namespace tv
