// The record sort: the one sorting routine of the mesh operations. Records are 4 bytes (the
// record is its key) or 8 bytes (a u32 key followed by a u32 that travels with it); keys
// compare as signed 32-bit integers. The order among equal keys is the one the steps below
// leave, and callers depend on it (faces within a chunk, the incidence list order).
#pragma once
#include <cstdint>

namespace tv {

struct KeyedRecord {
  uint32_t key, value;
};
static_assert(sizeof(KeyedRecord) == 8);

// Sorts n records in place. Eight-byte records: a de-sorting shuffle (the result of six
// four-way interleaving passes through the scratch array, n > 100 only), a quicksort of
// positions 1..n-1 that leaves ranges of fewer than six records alone, then an insertion pass
// over all n records that places position 0 and finishes the short ranges; from 65,536
// records on the quicksort's ranges are shared out to the parallel runner's four workers,
// which changes nothing in the result. The quicksort keeps its ranges on explicit stacks, so
// its depth never depends on the thread's stack. Four-byte records are their own keys and
// come out in the one sorted order (a radix sort). `scratch` must hold n records; its
// contents are destroyed.
void record_sort(uint32_t* records, uint32_t* scratch, uint32_t n);
void record_sort(KeyedRecord* records, KeyedRecord* scratch, uint32_t n);

// The untyped form: recordSize is 4 or 8.
void record_sort(void* records, void* scratch, uint32_t n, uint32_t recordSize);

}  // namespace tv
