// The working mesh of the make-solid stages: vertices and faces in growable arrays whose
// blocks come from the one allocation function, so that its failure seam reaches every stage.
// A failed allocation throws std::bad_alloc, which make_solid turns into "nothing changed".
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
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

inline bool finite_point(const Vec3& p) {
  return p.x - p.x == 0 && p.y - p.y == 0 && p.z - p.z == 0;
}

}  // namespace tv
