// Small helpers shared by the walkers and the span fillers: the span contract's ordering and
// clipping, and texel addressing (the conversions and wrapping arithmetic are in
// core/edge_walk.h).
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "core/edge_walk.h"
#include "render/raster.h"

namespace tv {

// kTexelMask (2^18 - 1) comes from core/images.h.
// Texel index of (row, column) in a 512 x 512 image, wrapped modulo 2^18.
inline uint32_t texel_index(int32_t row, int32_t column) {
  return ((uint32_t(row) << 9) + uint32_t(column)) & kTexelMask;
}
// The same from two 24.8 values.
inline uint32_t texel_index_fixed(int32_t row, int32_t column) { return texel_index(row >> 8, column >> 8); }

// Span setup of the contract: orders the ends, rejects, and clips columns to the region.
struct SpanRange {
  int32_t left, right;  // columns to fill, [left, right)
  int32_t length;       // unclipped length (right end x - left end x), > 0
  int32_t clipped;      // columns cut off at the left
};
template <class End>
inline bool span_setup(const Region& g, int32_t row, const End*& a, const End*& b, SpanRange& s) {
  if (a->x == b->x || row < g.top || row >= g.bottom) return false;
  if (a->x > b->x) {
    const End* t = a;
    a = b;
    b = t;
  }
  if (a->x >= g.right || b->x <= g.left) return false;
  s.length = b->x - a->x;
  s.left = a->x < g.left ? g.left : a->x;
  s.right = b->x > g.right ? g.right : b->x;
  s.clipped = s.left - a->x;
  return true;
}

inline uint8_t sat_byte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace tv
