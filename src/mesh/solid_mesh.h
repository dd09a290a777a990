// The working mesh of the make-solid stages: vertices and faces in growable arrays whose
// blocks come from the one allocation function, so that its failure seam reaches every stage.
// A failed allocation throws std::bad_alloc, which make_solid turns into "nothing changed".
#pragma once
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/types.h"

namespace tv {

template <class T>
struct SeamAllocator {
  using value_type = T;
  SeamAllocator() = default;
  template <class U>
  SeamAllocator(const SeamAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = alloc_block(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { release_block(p); }
  template <class U>
  bool operator==(const SeamAllocator<U>&) const { return true; }
};

template <class T>
using SeamVector = std::vector<T, SeamAllocator<T>>;

struct SolidMesh {
  SeamVector<Vec3> vertices;
  SeamVector<Face> faces;
};

// Undirected edge key, lower index in the high half.
inline uint64_t undirected_key(uint32_t a, uint32_t b) {
  return a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a);
}

// Disjoint sets; each set's root is its smallest member.
struct UnionFind {
  SeamVector<uint32_t> parent;
  explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  uint32_t find(uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  void unite(uint32_t a, uint32_t b) {
    a = find(a), b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

// Appends ", N things" (or " N things" to an empty text) when n is not 0.
inline void add_count(std::string& s, uint32_t n, const char* one, const char* many) {
  if (!n) return;
  s += s.empty() ? " " : ", ";
  s += std::to_string(n) + " " + (n == 1 ? one : many);
}

// Positions in double, for the stages' geometry.
struct D3 {
  double x, y, z;
};
inline D3 d3(const Vec3& v) { return {v.x, v.y, v.z}; }
inline D3 sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline bool finite_point(const Vec3& p) {
  return p.x - p.x == 0 && p.y - p.y == 0 && p.z - p.z == 0;
}

}  // namespace tv
