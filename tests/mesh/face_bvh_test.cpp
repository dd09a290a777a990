// The pieces of the face hierarchy: the four-lane segment-triangle test against the one-face
// test, the hierarchy over a caller's list and boxes against what it was given, and the Morton
// sort against a plain stable sort (on the workers too).
#include "mesh/face_bvh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "core/memory.h"
#include "mesh/segment_triangle.h"
#include "repair_fixture.h"

namespace tv {
namespace {

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

struct Segment {
  Vec3 o, d;
  float length;
};

Segment segment(const Vec3& a, const Vec3& b) {  // as the edge pass makes it
  const Vec3 v = vec3_sub(b, a);
  const float length = std::sqrt(vec3_dot(v, v));
  const float r = rcp_estimate(length);
  return {a, {v.x * r, v.y * r, v.z * r}, length};
}

// Runs the four-lane test on tri[0..3] and checks every lane against the one-face test: the
// same answer, and on a hit the same distance to the bit. Returns the hits.
int check_lanes(const Segment& s, const Vec3 (&tri)[4][3]) {
  Triangles4 t4;
  for (int lane = 0; lane < 4; ++lane) set_triangle(t4, lane, tri[lane][0], tri[lane][1], tri[lane][2]);
  __m128 t4t = _mm_setzero_ps();
  const int hits = segment_hits_triangles4(s.o, s.d, s.length, t4, t4t);
  alignas(16) float ts[4];
  _mm_store_ps(ts, t4t);
  for (int lane = 0; lane < 4; ++lane) {
    float t = 0.f;
    const bool one = segment_hits_triangle(s.o, s.d, s.length, tri[lane][0], tri[lane][1], tri[lane][2], t);
    EXPECT_EQ(bool(hits >> lane & 1), one) << "lane " << lane;
    if (one) {
      EXPECT_EQ(bits_of(ts[lane]), bits_of(t)) << "lane " << lane;
    }
  }
  return hits;
}

TEST(SegmentTriangles4, EveryLaneGivesTheOneFaceAnswerOnRandomAndBorderCases) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> pos(-1.f, 1.f), near(-0.3f, 0.3f);
  uint32_t hits = 0, lanes = 0;
  for (int round = 0; round < 20000; ++round) {
    const Vec3 a = {pos(rng), pos(rng), pos(rng)};
    const Vec3 b = {a.x + near(rng), a.y + near(rng), a.z + near(rng)};
    const Segment s = segment(a, b);
    Vec3 tri[4][3];
    for (int lane = 0; lane < 4; ++lane) {
      // Random triangles near the segment, and ones built on it: through a side, a corner or
      // ending on the face, in the face's plane, degenerate.
      const float w = 0.5f + 0.5f * pos(rng);
      const Vec3 x = {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w};
      const Vec3 p = {x.x + near(rng), x.y + near(rng), x.z + near(rng)};
      const Vec3 q = {x.x + near(rng), x.y + near(rng), x.z + near(rng)};
      switch ((round + lane) % 6) {
        case 0: tri[lane][0] = p, tri[lane][1] = q, tri[lane][2] = {x.x + near(rng), x.y + near(rng), x.z + near(rng)}; break;
        case 1: tri[lane][0] = x, tri[lane][1] = p, tri[lane][2] = q; break;                       // a corner on the edge
        case 2: tri[lane][0] = p, tri[lane][1] = q, tri[lane][2] = {2 * x.x - p.x, 2 * x.y - p.y, 2 * x.z - p.z}; break;  // x on side p..
        case 3:  // the far end on a corner: on corners 1 and 2 the estimate's error decides
          tri[lane][0] = p, tri[lane][1] = q, tri[lane][2] = {x.x + near(rng), x.y + near(rng), x.z + near(rng)};
          tri[lane][round / 6 % 3] = b;
          break;
        case 4: tri[lane][0] = a, tri[lane][1] = b, tri[lane][2] = p; break;                       // the edge in the face
        default: tri[lane][0] = p, tri[lane][1] = p, tri[lane][2] = q; break;                      // no area
      }
    }
    const int h = check_lanes(s, tri);
    if (testing::Test::HasFailure()) FAIL() << "round " << round;
    hits += uint32_t(__builtin_popcount(unsigned(h)));
    lanes += 4;
  }
  EXPECT_GT(hits, lanes / 20);  // the cases hit often enough to show the hit paths agree
}

TEST(SegmentTriangles4, EveryLaneGivesTheOneFaceAnswerOnTheHeart) {
  test::ObjectRig p;
  test::refreshed_heart(p);
  const MeshStore& m = p.mesh;
  std::vector<std::vector<uint32_t>> facesOf(m.vertexCount);
  for (uint32_t f = 0; f < m.faceCount; ++f)
    for (int c = 0; c < 3; ++c) facesOf[m.faces[f][c]].push_back(f);
  std::mt19937 rng(4);
  std::uniform_int_distribution<uint32_t> face(0, m.faceCount - 1);
  uint32_t hits = 0;
  for (uint32_t e = 0; e < m.edgeCount; e += 5) {
    const Edge g = m.edges[e];
    const Segment s = segment(m.vertices[g.hi], m.vertices[g.lo]);
    // Two faces round the far end (which the edge ends on) and two anywhere.
    const std::vector<uint32_t>& around = facesOf[g.lo];
    Vec3 tri[4][3];
    for (int lane = 0; lane < 4; ++lane) {
      const uint32_t f = lane < 2 && !around.empty() ? around[(e + lane) % around.size()] : face(rng);
      for (int c = 0; c < 3; ++c) tri[lane][c] = m.vertices[m.faces[f][c]];
    }
    hits += uint32_t(__builtin_popcount(unsigned(check_lanes(s, tri))));
    if (testing::Test::HasFailure()) FAIL() << "edge " << e;
  }
  EXPECT_GT(hits, m.edgeCount / 20);
}

TEST(SegmentTriangles4, CornersThatAreNotNumbersNeverHit) {
  const Segment s = segment({0.2f, 0.2f, 1.f}, {0.2f, 0.2f, -1.f});
  const float inf = INFINITY, nan = NAN;
  const Vec3 tri[4][3] = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},  // hit, for comparison
                          {{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                          {{0, 0, 0}, {inf, 0, 0}, {0, 1, 0}},
                          {{0, 0, 0}, {1, 0, 0}, {0, -inf, 0}}};
  EXPECT_EQ(check_lanes(s, tri), 1);
}

// --- the hierarchy over a caller's list and boxes ---------------------------------------------

// Every listed face sits in exactly one leaf lane with its own corners' indices, the other lanes
// are empty, and every lane's box holds the boxes of all faces below it: on lists round the leaf
// size, on lists large enough for the workers, for the cuts on the widest axis alone and for
// the sixteen parts on more workers, on boxes near the largest floats (their centres' sums and
// spans overflow) and on unbounded ones.
TEST(FaceBvhOverBoxes, HoldsEachListedFaceOnceUnderBoxesThatHoldTheirs) {
  std::mt19937 rng(41);
  // One hierarchy and its kept blocks for every case, as the ray-cast frames build them: the
  // last case builds in the largest one's memory.
  FaceBvh bvh;
  BuildBlocks keep;
  struct Case {
    uint32_t faces;
    float scale;
    bool unbounded, half;  // half: every second face listed
  };
  for (const Case& c : {Case{1, 1, false, true}, Case{5, 1, false, true}, Case{17, 1, true, true},
                        Case{300, 1.5e38f, false, true}, Case{20000, 1, true, true}, Case{140000, 1, false, true},
                        Case{1u << 19, 1, false, false}, Case{3000, 1, true, true}}) {
    const test::Mesh m = test::random_soup(rng, c.faces, 0.05f, false);
    std::vector<Vec3> v = m.v;
    for (Vec3& p : v) p = {p.x * c.scale, p.y * c.scale, p.z * c.scale};
    // The faces in a shuffled order, so that the list is not the faces' order.
    std::vector<uint32_t> list(m.f.size());
    std::iota(list.begin(), list.end(), 0u);
    std::shuffle(list.begin(), list.end(), rng);
    if (c.half) list.resize((list.size() + 1) / 2);
    std::vector<bool> listed(m.f.size(), false);
    for (uint32_t f : list) listed[f] = true;
    std::vector<FaceBox> boxes(m.f.size());
    std::uniform_real_distribution<float> pad(0.f, 0.01f);
    for (uint32_t f : list) {
      const Vec3 q[3] = {v[m.f[f].a], v[m.f[f].b], v[m.f[f].c]};
      const float cq[3][3] = {{q[0].x, q[0].y, q[0].z}, {q[1].x, q[1].y, q[1].z}, {q[2].x, q[2].y, q[2].z}};
      const bool open = c.unbounded && f % 7 == 0;
      for (int k = 0; k < 3; ++k) {
        const float p = pad(rng) * c.scale;
        boxes[f].lo[k] = open ? -INFINITY : std::min({cq[0][k], cq[1][k], cq[2][k]}) - p;
        boxes[f].hi[k] = open ? INFINITY : std::max({cq[0][k], cq[1][k], cq[2][k]}) + p;
      }
    }
    ASSERT_TRUE(build_face_bvh(v.data(), m.f.data(), list.data(), uint32_t(list.size()), boxes.data(), bvh, &keep));
    ASSERT_EQ(bvh.faceCount, list.size());
    std::vector<int> seen(m.f.size(), 0);
    // Whether lane `lane` of node `n` has a box holding face f's.
    auto holds = [&](const BvhNode& n, int lane, uint32_t f) {
      for (int k = 0; k < 3; ++k)
        if (!(n.lo[k][lane] <= boxes[f].lo[k] && n.hi[k][lane] >= boxes[f].hi[k])) return false;
      return true;
    };
    struct Lane {
      uint32_t node;
      int lane;
    };
    std::vector<Lane> open;
    std::vector<uint32_t> below;
    for (int lane = 0; lane < 4; ++lane) open.push_back({0, lane});
    while (!open.empty()) {
      const Lane at = open.back();
      open.pop_back();
      const BvhNode& n = bvh.nodes[at.node];
      const uint32_t link = n.link[at.lane];
      if (std::isnan(n.lo[0][at.lane])) continue;  // no child
      // The faces of this lane's subtree.
      below.clear();
      std::vector<uint32_t> nodes;
      if (link & kBvhLeaf) {
        const uint32_t l = link & ~kBvhLeaf;
        for (int i = 0; i < 4; ++i) {
          const uint32_t f = bvh.faceAt[4 * l + uint32_t(i)];
          if (f == UINT32_MAX) continue;
          ++seen[f];
          EXPECT_EQ(bvh.leaves[l].a[i], m.f[f].a);
          EXPECT_EQ(bvh.leaves[l].c[i], m.f[f].c);
          below.push_back(f);
        }
      } else {
        for (int lane = 0; lane < 4; ++lane) open.push_back({link, lane});
        nodes.push_back(link);
        while (!nodes.empty()) {
          const BvhNode& inner = bvh.nodes[nodes.back()];
          nodes.pop_back();
          for (int lane = 0; lane < 4; ++lane) {
            if (std::isnan(inner.lo[0][lane])) continue;
            const uint32_t to = inner.link[lane];
            if (!(to & kBvhLeaf)) {
              nodes.push_back(to);
              continue;
            }
            for (int i = 0; i < 4; ++i) {
              const uint32_t f = bvh.faceAt[4 * (to & ~kBvhLeaf) + uint32_t(i)];
              if (f != UINT32_MAX) below.push_back(f);
            }
          }
        }
      }
      for (uint32_t f : below) ASSERT_TRUE(holds(n, at.lane, f)) << c.faces << " face " << f;
    }
    for (uint32_t f = 0; f < m.f.size(); ++f) ASSERT_EQ(seen[f], listed[f] ? 1 : 0) << c.faces << " face " << f;
  }
}

// --- the Morton sort --------------------------------------------------------------------------

TEST(SortByCode, IsTheStableSortByTheTopBitsOnOneThreadAndOnTheWorkers) {
  std::mt19937 rng(8);
  for (uint32_t n : {1u, 1000u, 200000u}) {  // the last one large enough for the workers
    for (int bits : {10, 20, 30}) {
      std::vector<uint32_t> codes(2 * size_t(n)), order(2 * size_t(n));
      for (uint32_t i = 0; i < n; ++i) {
        // Few distinct top bits, so that equal keys are common and stability shows.
        codes[i] = (rng() & 0x3FFFFFFFu) & (rng() % 3 ? 0x3C0FFFFFu : 0x3FFFFFFFu);
        order[i] = i;
      }
      std::vector<uint32_t> want(n);
      std::iota(want.begin(), want.end(), 0u);
      const int shift = 30 - bits;
      std::stable_sort(want.begin(), want.end(),
                       [&](uint32_t a, uint32_t b) { return codes[a] >> shift < codes[b] >> shift; });
      const uint32_t* got = sort_by_code(codes.data(), order.data(), n, bits);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), got)) << n << " " << bits;
    }
  }
}

}  // namespace
}  // namespace tv
