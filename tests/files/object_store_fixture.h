// Test helper: a mesh store filled with given vertices and faces.
#pragma once
#include <algorithm>
#include <vector>

#include "core/mesh_store.h"

namespace tv::test {

inline void fill_store(MeshStore& s, const std::vector<Vec3>& v, const std::vector<Face>& f) {
  mesh_release(s, ReleaseMode::All);
  // Set before mesh_allocation, which gets its sizes only through the store.
  s.vertexCount = uint32_t(v.size());
  s.faceCount = uint32_t(f.size());
  // On failure this returns from fill_store alone; the calling test runs on.
  ASSERT_TRUE(mesh_allocation(s, AllocMode::All));
  std::copy(v.begin(), v.end(), s.vertices);
  std::copy(f.begin(), f.end(), s.faces);
}

// A cube: 8 corners, 12 faces.
inline std::vector<Vec3> cube_vertices() {
  std::vector<Vec3> v;
  // Bits 0, 1 and 2 of i choose x, y and z: 5 gives (1, -1, 1).
  for (int i = 0; i < 8; ++i) v.push_back({float(i & 1) * 2 - 1, float(i >> 1 & 1) * 2 - 1, float(i >> 2) * 2 - 1});
  return v;
}
// Indices follow cube_vertices' order; each triangle's cross product points outward, so keep the
// winding.
inline std::vector<Face> cube_faces() {
  return {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
          {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
}

}  // namespace tv::test
