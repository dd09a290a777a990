// Awkward meshes for holding the mesh core to its reference versions: closed tubes, fans
// round busy vertices, lone triangles, faces listed twice (also turned round), dead faces,
// faces joining far pieces and vertices no face uses, all in a shuffled face order. And a
// comparison of two stores: every array the refreshes derive, exactly, except the vertex
// normals, which may differ within the estimate's rounding.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mesh_fixture.h"

namespace tv::test {

// Sanitizer builds run several times slower: the largest meshes are cut down there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint32_t kLargestMesh = 120000;
constexpr uint32_t kLargeMesh = 80000;
constexpr bool kSanitized = true;
#else
constexpr uint32_t kLargestMesh = 1000000;
constexpr uint32_t kLargeMesh = 250000;
constexpr bool kSanitized = false;
#endif

struct MeshLists {
  std::vector<Vec3> v;
  std::vector<Face> f;
};

inline MeshLists awkward_mesh(std::mt19937& rng, uint32_t nf) {
  MeshLists m;
  std::uniform_real_distribution<float> coord(-5, 5);
  auto vertex = [&] {
    m.v.push_back({coord(rng), coord(rng), coord(rng)});
    return uint32_t(m.v.size() - 1);
  };
  auto any = [&](uint32_t n) { return uint32_t(rng() % n); };
  while (m.f.size() < nf) {
    const uint32_t kind = any(100);
    if (kind < 40) {  // a closed tube of rings x sides quads
      const uint32_t rings = 3 + any(10), sides = 3 + any(10), base = uint32_t(m.v.size());
      for (uint32_t i = 0; i < rings * sides; ++i) vertex();
      auto id = [&](uint32_t r, uint32_t k) { return base + (r % rings) * sides + k % sides; };
      for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t k = 0; k < sides; ++k) {
          m.f.push_back({id(r, k), id(r + 1, k), id(r + 1, k + 1)});
          m.f.push_back({id(r, k), id(r + 1, k + 1), id(r, k + 1)});
        }
    } else if (kind < 50) {  // a fan; now and then one whose hub has hundreds of edges
      const uint32_t rim = any(20) == 0 ? 100 + any(400) : 3 + any(30);
      const uint32_t hub = vertex(), first = vertex();
      uint32_t last = first;
      for (uint32_t i = 1; i < rim; ++i) {
        const uint32_t next = vertex();
        m.f.push_back({hub, last, next});
        last = next;
      }
      m.f.push_back({hub, last, first});
    } else if (kind < 70) {  // a lone triangle: a chunk of its own
      const uint32_t a = vertex(), b = vertex(), c = vertex();
      m.f.push_back({a, b, c});
    } else if (kind < 80 && !m.f.empty()) {  // a face listed again, as it is or turned round
      const Face g = m.f[any(uint32_t(m.f.size()))];
      m.f.push_back(any(2) ? g : Face{g.a, g.c, g.b});
    } else if (kind < 86 && !m.v.empty()) {  // a dead face
      const uint32_t a = any(uint32_t(m.v.size())), b = any(uint32_t(m.v.size()));
      m.f.push_back(any(2) ? Face{a, a, b} : Face{b, a, b});
    } else if (kind < 92 && m.v.size() > 3) {  // a face joining three pieces anywhere
      const uint32_t n = uint32_t(m.v.size());
      m.f.push_back({any(n), any(n), any(n)});
    } else {  // vertices no face uses
      for (uint32_t i = 1 + any(4); i > 0; --i) vertex();
    }
  }
  m.f.resize(nf);
  std::shuffle(m.f.begin(), m.f.end(), rng);
  for (Face& g : m.f)
    if (any(3) == 0) g = {g.b, g.c, g.a};
  return m;
}

// Lone triangles only, shuffled: past 65,535 of them there are more chunks than ids.
inline MeshLists lone_triangles(std::mt19937& rng, uint32_t count) {
  MeshLists m;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t b = 3 * i;
    m.v.push_back({float(i), 0, 0});
    m.v.push_back({float(i), 1, 0});
    m.v.push_back({float(i), 0, 1});
    m.f.push_back({b, b + 1, b + 2});
  }
  std::shuffle(m.f.begin(), m.f.end(), rng);
  return m;
}

inline void fill_store(MeshStore& s, const MeshLists& m) { fill_store(s, m.v, m.f); }

// Unit vectors whose sums were added in another order: each normalisation by the reciprocal
// square root estimate is good to 1.5 * 2^-12, so two of them differ by less than 1e-3.
constexpr float kNormalRounding = 1e-3f;

inline bool same_bits(const void* a, const void* b, size_t bytes) {
  if (!a || !b) return a == b;
  return std::memcmp(a, b, bytes) == 0;
}

// Everything a refresh derives, against the reference's store.
inline void expect_same_store(const MeshStore& got, const MeshStore& want) {
  ASSERT_EQ(got.vertexCount, want.vertexCount);
  ASSERT_EQ(got.faceCount, want.faceCount);
  const size_t nv = want.vertexCount, nf = want.faceCount;
  EXPECT_TRUE(same_bits(got.vertices, want.vertices, nv * 12)) << "vertices";
  EXPECT_TRUE(same_bits(got.faces, want.faces, nf * 12)) << "faces";
  EXPECT_EQ(got.chunkCount, want.chunkCount);
  EXPECT_TRUE(same_bits(got.faceChunkIds, want.faceChunkIds, nf * 2)) << "chunk ids";
  EXPECT_TRUE(same_bits(got.chunkRanges, want.chunkRanges, (size_t(want.chunkCount) + 1) * 16)) << "chunk ranges";
  ASSERT_EQ(got.edgeCount, want.edgeCount);
  EXPECT_EQ(got.edgeSurplus, want.edgeSurplus);
  EXPECT_TRUE(same_bits(got.edges, want.edges, size_t(want.edgeCount) * 8)) << "edges";
  // Up to the end of the 32-bit word that holds the last edge's bit.
  EXPECT_TRUE(same_bits(got.singleUseEdges, want.singleUseEdges, (size_t(want.edgeCount) / 32 + 1) * 4))
      << "single-use edges";
  EXPECT_TRUE(same_bits(got.faceNormals, want.faceNormals, nf * 12)) << "face normals";
  EXPECT_TRUE(same_bits(got.texCoords, want.texCoords, nv * 8)) << "texture coordinates";
  EXPECT_TRUE(same_bits(got.texelCoords, want.texelCoords, nv * 4)) << "texels";
  ASSERT_EQ(got.vertexNormals == nullptr, want.vertexNormals == nullptr);
  if (!want.vertexNormals) return;
  uint32_t off = 0;
  for (size_t i = 0; i < nv; ++i) {
    const Vec3 a = got.vertexNormals[i], b = want.vertexNormals[i];
    if (!(std::fabs(a.x - b.x) <= kNormalRounding && std::fabs(a.y - b.y) <= kNormalRounding &&
          std::fabs(a.z - b.z) <= kNormalRounding) &&
        off++ < 5)
      ADD_FAILURE() << "vertex normal " << i << ": (" << a.x << ", " << a.y << ", " << a.z << ") against (" << b.x
                    << ", " << b.y << ", " << b.z << ")";
  }
}

}  // namespace tv::test
