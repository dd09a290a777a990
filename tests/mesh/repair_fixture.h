// Fixtures of the repair tests: closed boxes, stores made current (edges, normals) without a
// refit, the refreshed heart, and random meshes with pieces that cross.
#pragma once
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/math.h"
#include "core/mesh_store.h"
#include "mesh/edges.h"
#include "mesh/normals.h"
#include "mesh/refresh.h"
#include "mesh_fixture.h"
#include "objects/heart.h"
#include "objects/object_rig.h"

namespace tv::test {

struct Mesh {
  std::vector<Vec3> v;
  std::vector<Face> f;
};

// A closed box, outward winding, rotated by `r` about its centre.
inline void add_box(Mesh& m, Vec3 centre, Vec3 half, const Mat3& r) {
  const uint32_t base = uint32_t(m.v.size());
  for (int i = 0; i < 8; ++i) {
    const Vec3 p = {(i & 1 ? half.x : -half.x), (i & 2 ? half.y : -half.y), (i & 4 ? half.z : -half.z)};
    const Vec3 q = mat3_apply(r, p);
    m.v.push_back({centre.x + q.x, centre.y + q.y, centre.z + q.z});
  }
  // Two triangles per side, wound counter-clockwise seen from outside.
  const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    m.f.push_back({base + q[0], base + q[1], base + q[2]});
    m.f.push_back({base + q[0], base + q[2], base + q[3]});
  }
}

inline Mat3 identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
inline Mat3 tilt() { return axis_rotation({0.36f, 0.48f, 0.8f}, 0.2588190f, 0.9659258f); }  // 15 degrees

// Fills the store and makes its face normals and edges current, keeping the positions.
inline void make_current(MeshStore& s, const Mesh& m) {
  fill_store(s, m.v, m.f);
  compute_face_normals(s);
  ASSERT_GT(extract_edges(s), 0u);
}

// The heart as the program shows it after start-up: built, then fully refreshed.
inline void refreshed_heart(ObjectRig& p) {
  ASSERT_TRUE(build_heart(object_parts(p)));
  full_refresh(p.mesh, TextureMapping{});
  ASSERT_EQ(p.mesh.faceCount, 43070u);
}

// Random small triangles in the unit cube: many of them cross one another. With `shared`,
// half as many faces again over random vertices of them (large ones, touching others).
inline Mesh random_soup(std::mt19937& rng, uint32_t faces, float size, bool shared = true) {
  std::uniform_real_distribution<float> pos(-1.f, 1.f), off(-size, size);
  Mesh m;
  for (uint32_t i = 0; i < faces; ++i) {
    const Vec3 c = {pos(rng), pos(rng), pos(rng)};
    const uint32_t b = uint32_t(m.v.size());
    for (int k = 0; k < 3; ++k) m.v.push_back({c.x + off(rng), c.y + off(rng), c.z + off(rng)});
    m.f.push_back({b, b + 1, b + 2});
  }
  // Faces that share vertices too, so that the touching faces are left out of the tests.
  std::uniform_int_distribution<uint32_t> pick(0, uint32_t(m.v.size()) - 1);
  if (shared)
    for (uint32_t i = 0; i < faces / 2; ++i) m.f.push_back({pick(rng), pick(rng), pick(rng)});
  return m;
}

// A bit set of n bits, each set with chance 1 / oneIn.
inline uint8_t* random_bits(std::mt19937& rng, uint32_t n, uint32_t oneIn) {
  uint8_t* set = alloc_array<uint8_t>(n / 8 + 32);
  for (uint32_t i = 0; i < n; ++i)
    if (rng() % oneIn == 0) bit_set(set, i);
  return set;
}

}  // namespace tv::test
