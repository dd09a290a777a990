// Fetching table entries ahead of use. The mesh passes walk the faces in the scattered order
// the chunk sort leaves, so on meshes beyond the caches nearly every corner's entry in a
// per-vertex table is a trip to memory; asking for the entries of a face some way ahead lets
// those trips overlap.
#pragma once
#include <cstdint>

#include "core/types.h"

namespace tv {

// How many faces (or records) ahead the passes ask for their entries.
constexpr uint32_t kFetchAhead = 16;

// The entries table[c + offset] of the corners c of `f` (every corner names an entry).
template <class T>
inline void prefetch_corners(const T* table, const Face& f, uint32_t offset = 0) {
  __builtin_prefetch(table + f.a + offset);
  __builtin_prefetch(table + f.b + offset);
  __builtin_prefetch(table + f.c + offset);
}

}  // namespace tv
