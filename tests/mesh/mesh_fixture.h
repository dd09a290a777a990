// Small meshes for the mesh tests: a store filled from lists, random meshes, and readers
// that turn the store back into lists for comparison.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "core/mesh_store.h"

namespace tv {
inline bool operator==(const Face& a, const Face& b) { return a.a == b.a && a.b == b.b && a.c == b.c; }
inline void PrintTo(const Face& f, std::ostream* os) { *os << "(" << f.a << ", " << f.b << ", " << f.c << ")"; }
}  // namespace tv

namespace tv::test {

inline void fill_store(MeshStore& s, const std::vector<Vec3>& v, const std::vector<Face>& f) {
  s.vertexCount = uint32_t(v.size());
  s.faceCount = uint32_t(f.size());
  ASSERT_TRUE(mesh_allocation(s, AllocMode::Renew));
  for (size_t i = 0; i < v.size(); ++i) s.vertices[i] = v[i];
  for (size_t i = 0; i < f.size(); ++i) s.faces[i] = f[i];
}

// Vertices at distinct positions along a curve, so every vertex is told apart by position.
inline std::vector<Vec3> distinct_points(uint32_t n) {
  std::vector<Vec3> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = {float(i), float(i % 7) * 0.5f, float(i % 3)};
  return v;
}

inline std::vector<Face> faces_of(const MeshStore& s) { return {s.faces, s.faces + s.faceCount}; }
inline std::vector<Vec3> vertices_of(const MeshStore& s) { return {s.vertices, s.vertices + s.vertexCount}; }

inline bool same_point(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Random faces over nv vertices; some vertices stay unused, some faces are dead.
inline std::vector<Face> random_faces(std::mt19937& rng, uint32_t nv, uint32_t nf) {
  std::uniform_int_distribution<uint32_t> pick(0, nv - 1);
  std::vector<Face> f(nf);
  for (auto& x : f) x = {pick(rng), pick(rng), pick(rng)};
  return f;
}

// A closed tetrahedron, outward winding.
inline std::vector<Vec3> tetra_vertices() { return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }
inline std::vector<Face> tetra_faces() { return {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}; }

#define EXPECT_VALID(store) EXPECT_STREQ(validate(store), "")

}  // namespace tv::test
