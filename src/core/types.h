// Element types shared by every subsystem: the packed layouts of the mesh store and the
// packed 16-bit point pairs used by the window, view and panel coordinates.
#pragma once
#include <cstdint>
#include <cstring>

namespace tv {

struct Vec3 {
  float x, y, z;
};
static_assert(sizeof(Vec3) == 12);

struct Face {
  uint32_t a, b, c;
  uint32_t& operator[](int i) { return (&a)[i]; }
  const uint32_t& operator[](int i) const { return (&a)[i]; }
};
static_assert(sizeof(Face) == 12);

// Unique edge: lower vertex index first.
struct Edge {
  uint32_t lo, hi;
};
static_assert(sizeof(Edge) == 8);

struct TexelPair {
  int16_t u, v;
};
static_assert(sizeof(TexelPair) == 4);

struct TexPair {
  float u, v;
};
static_assert(sizeof(TexPair) == 8);

// A window, view or panel point: two signed 16-bit values, x low, y high.
struct PackedPoint {
  int16_t x = 0, y = 0;
  uint32_t packed() const { return uint16_t(x) | (uint32_t(uint16_t(y)) << 16); }
  static PackedPoint from(uint32_t v) { return {int16_t(v & 0xFFFF), int16_t(v >> 16)}; }
  friend PackedPoint operator-(PackedPoint a, PackedPoint b) {
    return {int16_t(a.x - b.x), int16_t(a.y - b.y)};
  }
  friend bool operator==(PackedPoint a, PackedPoint b) = default;
};

// Bit set helpers: bit i is bit (i mod 8) of byte (i div 8).
inline bool bit_test(const uint8_t* set, uint32_t i) { return (set[i >> 3] >> (i & 7)) & 1; }
inline void bit_set(uint8_t* set, uint32_t i) { set[i >> 3] |= uint8_t(1u << (i & 7)); }
inline void bit_clear(uint8_t* set, uint32_t i) { set[i >> 3] &= uint8_t(~(1u << (i & 7))); }

}  // namespace tv
