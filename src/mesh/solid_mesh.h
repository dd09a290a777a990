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

// The highest vertex index the faces use, plus one.
template <class Faces>
uint32_t vertex_bound(const Faces& faces) {
  uint32_t n = 0;
  for (const Face& f : faces) n = std::max({n, f.a + 1, f.b + 1, f.c + 1});
  return n;
}

// Records of edges or faces in the order `less` gives, a strict total order that goes first by
// a vertex of the record (below `vertices`). `each(emit)` calls emit(vertex, record) for every
// record, the same records each time it is called. The records are dealt out by that vertex
// before the few of each vertex are sorted among themselves: a mesh's edge lists come out in
// about the time of two passes, where a comparison sort of the millions of a large mesh takes
// several times that.
template <class T, class Each, class Less>
SeamVector<T> records_by_vertex(uint32_t vertices, Each&& each, Less less) {
  SeamVector<uint32_t> start(size_t(vertices) + 1);
  each([&](uint32_t v, const T&) { ++start[v + 1]; });
  std::partial_sum(start.begin(), start.end(), start.begin());
  SeamVector<T> dealt(start.back());
  {
    SeamVector<uint32_t> at(start.begin(), start.end() - 1);
    each([&](uint32_t v, const T& r) { dealt[at[v]++] = r; });
  }
  for (uint32_t v = 0; v < vertices; ++v) {
    T* first = dealt.data() + start[v];
    T* last = dealt.data() + start[v + 1];
    if (last - first > 16) {
      std::sort(first, last, less);
      continue;
    }
    for (T* i = first + 1; i < last; ++i)
      for (T* j = i; j > first && less(*j, *(j - 1)); --j) std::swap(*j, *(j - 1));
  }
  return dealt;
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
