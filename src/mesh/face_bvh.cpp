// The face hierarchy of the edge passes and the shadow rays: padded face boxes (the edge
// passes' own, or the caller's); the faces sorted along a Morton curve through their first
// corners, so that the build reads near faces near one another; every node's faces cut into
// four runs of whole leaves, for the caller's boxes where the binned surface-area cost is least
// (the root's cuts on the calling thread), for the edge passes at the median below the curve's
// quarters; the root's four parts built on the parallel runner's workers (in a large or a
// cost-cut build, cut there and their sixteen parts then built); leaves hold four faces. Boxes are merged bottom-up. The queries walk the
// tree with the four-lane test. The Morton sort is the one the edge pass also orders its edges
// by.
//
// Why the padding is enough. The segment-triangle test scales u, v and t by one reciprocal
// estimate (relative error at most 1.5 * 2^-12) and accepts u, v down to -0.0001 and u + v up
// to 1.0001. In exact terms a hit is the point X = V0 + u E1 + v E2 = O + t D with the true u,
// v > -0.00011 and u + v < 1.0006, so X is a weighted sum of the corners whose negative weights
// add up to less than 0.0008: X lies within 0.0008 times the face's extent of the face's box
// on every axis. 0 < t <= L (1 + 2^-10) and |D| = 1 within the estimate's error put X between
// the edge's ends, at most 2^-9 of the edge beyond its far end. Both boxes are padded further by a small
// multiple of the coordinates' size for the rounding of the test itself, so a face whose box
// misses the edge's box fails the test. The leaves then run the test itself on all their
// faces, so which faces share a leaf changes nothing.
#include "mesh/face_bvh.h"

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/parallel.h"

namespace tv {
namespace {

constexpr float kFacePad = 0.002f;       // of the face's largest extent (0.0008 needed)
constexpr float kEdgePad = 0.004f;       // of the edge's extent on each axis (2^-9 needed)
constexpr float kRoundingPad = 1e-5f;    // of the coordinates' magnitude, for the test's rounding

struct Prim {
  float lo[3], hi[3];
};

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void face_prim(const Vec3* vertices, const Face& f, Prim& p) {
  const Vec3 &a = vertices[f.a], &b = vertices[f.b], &c = vertices[f.c];
  if (!finite(a) || !finite(b) || !finite(c)) {
    // A corner that is not a finite number makes every quantity of the test a non-number or
    // gives t = 0, so such a face never hits: an empty box keeps it out of every node's box
    // (its leaf, when visited for its other faces, runs the test on it as on any face).
    for (int k = 0; k < 3; ++k) p.lo[k] = INFINITY, p.hi[k] = -INFINITY;
    return;
  }
  const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z}, pc[3] = {c.x, c.y, c.z};
  float extent = 0.f, magnitude = 0.f;
  for (int k = 0; k < 3; ++k) {
    p.lo[k] = std::min(pa[k], std::min(pb[k], pc[k]));
    p.hi[k] = std::max(pa[k], std::max(pb[k], pc[k]));
    extent = std::max(extent, p.hi[k] - p.lo[k]);
    magnitude = std::max(magnitude, std::max(std::fabs(p.lo[k]), std::fabs(p.hi[k])));
  }
  const float pad = kFacePad * extent + kRoundingPad * (1.0f + magnitude);
  for (int k = 0; k < 3; ++k) p.lo[k] -= pad, p.hi[k] += pad;
}

// A subtree's box and smallest face index, for its lane in the parent.
struct ChildBox {
  float lo[3], hi[3];
  uint32_t minFace;
};

void set_lane(BvhNode& n, int lane, const ChildBox& box, uint32_t link) {
  for (int k = 0; k < 3; ++k) n.lo[k][lane] = box.lo[k], n.hi[k][lane] = box.hi[k];
  n.minFace[lane] = box.minFace, n.link[lane] = link;
}

// A lane without a child gets a box of non-numbers: an empty box (lo above hi) would still
// meet the box of a segment that reaches to infinity.
void set_no_child(BvhNode& n, int lane) {
  for (int k = 0; k < 3; ++k) n.lo[k][lane] = NAN, n.hi[k][lane] = NAN;
  n.minFace[lane] = UINT32_MAX, n.link[lane] = 0;
}

void widen(ChildBox& into, const ChildBox& box) {
  for (int k = 0; k < 3; ++k) into.lo[k] = std::min(into.lo[k], box.lo[k]), into.hi[k] = std::max(into.hi[k], box.hi[k]);
  into.minFace = std::min(into.minFace, box.minFace);
}

constexpr ChildBox kEmptyBox = {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}, UINT32_MAX};

// A face's place in the build: twice its box centre, its slot in the curve order and its box,
// which the cuts move along with it so that they read the faces in the order they hold them.
struct Centre {
  float c[3];
  uint32_t slot;
  Prim box;
};

// A face as the curve sort carries it: its corners' indices and its index, so that the build
// then reads the faces in curve order, near one another, rather than all over the face list.
struct SortedFace {
  Face f;
  uint32_t index;
};

// The faces in curve order ("slots") with their boxes.
struct BuildInput {
  const Vec3* vertices;
  const SortedFace* faces;  // by slot
  Centre* centres;          // the slots with their boxes, reordered by the cuts
  uint32_t* order;          // gets the faces in leaf order
  uint32_t faceCount;
  BvhNode* nodes;
  BvhLeaf* leaves;
  bool costCuts;  // false: every cut at the median
  bool allAxes;   // the cost cuts weigh all three axes, not the widest alone
  // The parts the root's cut gathers its bounds and bins in: in a large build its passes over
  // tens of megabytes would otherwise keep the other workers waiting.
  uint32_t rootWorkers;
};

// Leaf `at` takes the faces order[4 at, 4 at + 4); returns its box.
ChildBox build_leaf(const BuildInput& in, uint32_t at) {
  BvhLeaf& leaf = in.leaves[at];
  ChildBox box = kEmptyBox;
  for (uint32_t lane = 0; lane < 4; ++lane) {
    const uint32_t i = 4 * at + lane;
    if (i >= in.faceCount) {
      set_no_triangle(leaf.corners, int(lane));
      leaf.a[lane] = leaf.b[lane] = leaf.c[lane] = UINT32_MAX;
      in.order[i] = UINT32_MAX;
      continue;
    }
    const uint32_t slot = in.centres[i].slot, face = in.faces[slot].index;
    in.order[i] = face;
    const Face& f = in.faces[slot].f;
    set_triangle(leaf.corners, int(lane), in.vertices[f.a], in.vertices[f.b], in.vertices[f.c]);
    leaf.a[lane] = f.a, leaf.b[lane] = f.b, leaf.c[lane] = f.c;
    const Prim& p = in.centres[i].box;
    widen(box, {{p.lo[0], p.lo[1], p.lo[2]}, {p.hi[0], p.hi[1], p.hi[2]}, face});
  }
  return box;
}

// A node's four parts: its leaves cut in two, and each half cut again so (runs of the curve are
// cut across its jumps and so make larger boxes: on the wound tube twice the nodes and a third
// more leaves per edge). The shadow rays' build cuts where the binned surface-area cost is
// least (median cuts leave the heart's shadow rays a quarter more nodes to visit); the edge
// passes' box queries gain less from that than its build costs, and their cuts are at the
// median. Below kCostDepth node levels every cut is at the median, which bounds the depth and
// so the queries' stacks.
constexpr int kCostDepth = 16;
constexpr uint32_t kSerialBuildFaces = 8192;
constexpr int kBins = 16;

float half_area(const float lo[3], const float hi[3]) {
  const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
  return dx < 0 ? 0.f : dx * dy + dy * dz + dz * dx;
}

// Cuts the faces of leaves [begin, end) (two or more) at a leaf boundary and returns the
// boundary: where the cost prefers, or the middle along the widest axis of the centres (the
// faces before it then have centres on that axis not after those behind it) when `median` is
// set or the cost cannot choose.
// With `workers` > 1 the centres' bounds and the bins are gathered in that many parts at once
// (the root's cut): minima, maxima and counts merge exactly, so the cut is the same.
uint32_t cut_leaves(const BuildInput& in, uint32_t begin, uint32_t end, bool median, uint32_t workers = 1) {
  Centre* first = in.centres + 4 * size_t(begin);
  Centre* last = in.centres + std::min<size_t>(4 * size_t(end), in.faceCount);
  const size_t items = size_t(last - first);
  auto each_part = [&](const auto& fn) {  // fn(part, its first centre, its end)
    if (workers == 1) return fn(0u, first, last);
    parallel_for(workers, [&](uint32_t w) {
      const Slice sl = part_slice(workers, uint32_t(items), w);
      fn(w, first + sl.begin, first + sl.end);
    });
  };
  // The boxes go through the four-lane minimum and maximum, their fourth lanes unused: a box's
  // lo with the first of hi after it, its hi read from its last lo on and turned down a lane,
  // so that no load leaves the Centre.
  auto box_lo = [](const Centre& f) { return _mm_loadu_ps(f.box.lo); };
  auto box_hi = [](const Centre& f) {
    const __m128 v = _mm_loadu_ps(f.box.lo + 2);
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 3, 2, 1));
  };
  __m128 partLo[kMeshParts], partHi[kMeshParts];
  each_part([&](uint32_t w, const Centre* from, const Centre* to) {
    __m128 l = _mm_set1_ps(INFINITY), h = _mm_set1_ps(-INFINITY);
    for (const Centre* f = from; f < to; ++f) {
      const __m128 c = _mm_loadu_ps(f->c);  // its fourth lane is the slot's bits
      l = _mm_min_ps(l, c), h = _mm_max_ps(h, c);
    }
    partLo[w] = l, partHi[w] = h;
  });
  __m128 cLo = partLo[0], cHi = partHi[0];
  for (uint32_t w = 1; w < workers; ++w) cLo = _mm_min_ps(cLo, partLo[w]), cHi = _mm_max_ps(cHi, partHi[w]);
  alignas(16) float lo[4], hi[4];
  _mm_store_ps(lo, cLo), _mm_store_ps(hi, cHi);
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
  if (!median) {
    // Bins on every axis whose centres spread over a finite extent (on the widest alone in a
    // large build); a centre's bin is taken in float and clamped, so that no value can index
    // outside the bins.
    const bool widestOnly = !in.allAxes;
    float scale[3];
    for (int k = 0; k < 3; ++k) {
      const float extent = hi[k] - lo[k];
      scale[k] = extent > 0.f && extent < INFINITY && (!widestOnly || k == axis) ? float(kBins) / extent : 0.f;
    }
    auto bin_of = [&](const Centre& f, int k) {
      const float q = (f.c[k] - lo[k]) * scale[k];
      return q > 0.f ? (q < float(kBins - 1) ? int(q) : kBins - 1) : 0;
    };
    struct Bins {
      __m128 lo[3][kBins], hi[3][kBins];
      uint32_t count[3][kBins];
    };
    auto fill = [&](Bins& into, const Centre* from, const Centre* to) {
      for (int k = 0; k < 3; ++k)
        for (int b = 0; b < kBins; ++b) into.lo[k][b] = _mm_set1_ps(INFINITY), into.hi[k][b] = _mm_set1_ps(-INFINITY), into.count[k][b] = 0;
      for (const Centre* f = from; f < to; ++f) {
        const __m128 l = box_lo(*f), h = box_hi(*f);
        for (int k = 0; k < 3; ++k) {
          if (scale[k] == 0.f) continue;
          const int b = bin_of(*f, k);
          into.lo[k][b] = _mm_min_ps(into.lo[k][b], l), into.hi[k][b] = _mm_max_ps(into.hi[k][b], h);
          ++into.count[k][b];
        }
      }
    };
    Bins all;
    if (workers == 1) {
      fill(all, first, last);
    } else {
      Bins parts[kMeshParts];  // workers <= sort_parts(n) <= kMeshParts
      each_part([&](uint32_t w, const Centre* from, const Centre* to) { fill(parts[w], from, to); });
      all = parts[0];
      for (uint32_t w = 1; w < workers; ++w)
        for (int k = 0; k < 3; ++k)
          for (int b = 0; b < kBins; ++b) {
            all.lo[k][b] = _mm_min_ps(all.lo[k][b], parts[w].lo[k][b]);
            all.hi[k][b] = _mm_max_ps(all.hi[k][b], parts[w].hi[k][b]);
            all.count[k][b] += parts[w].count[k][b];
          }
    }
    auto& binLo = all.lo;
    auto& binHi = all.hi;
    auto& count = all.count;
    // Cost of cutting before bin b of axis k: each side's box area times its leaves.
    auto area = [](__m128 l, __m128 h) {
      alignas(16) float a[4], b[4];
      _mm_store_ps(a, l), _mm_store_ps(b, h);
      return half_area(a, b);
    };
    float best = INFINITY;
    uint32_t bestLeft = 0;
    int bestAxis = 0, bestBin = 0;
    for (int k = 0; k < 3; ++k) {
      if (scale[k] == 0.f) continue;
      float leftArea[kBins];
      uint32_t leftCount[kBins];
      __m128 l = _mm_set1_ps(INFINITY), h = _mm_set1_ps(-INFINITY);
      for (int b = 0, n = 0; b < kBins; ++b) {
        l = _mm_min_ps(l, binLo[k][b]), h = _mm_max_ps(h, binHi[k][b]);
        n += int(count[k][b]);
        leftArea[b] = area(l, h), leftCount[b] = uint32_t(n);
      }
      l = _mm_set1_ps(INFINITY), h = _mm_set1_ps(-INFINITY);
      for (int b = kBins - 1, n = 0; b > 0; --b) {
        l = _mm_min_ps(l, binLo[k][b]), h = _mm_max_ps(h, binHi[k][b]);
        n += int(count[k][b]);
        const float cost = leftArea[b - 1] * float((leftCount[b - 1] + 3) / 4) + area(l, h) * float((n + 3) / 4);
        if (leftCount[b - 1] && n && cost < best) best = cost, bestLeft = leftCount[b - 1], bestAxis = k, bestBin = b;
      }
    }
    if (bestLeft) {
      // The faces go to their sides of the cut in one pass; the leaf boundary nearest it may
      // put up to two faces of one side in the other's leaf, which only widens that leaf's box.
      std::partition(first, last, [&](const Centre& f) { return bin_of(f, bestAxis) < bestBin; });
      return begin + std::clamp<uint32_t>((bestLeft + 2) / 4, 1, end - begin - 1);
    }
  }
  const uint32_t mid = begin + (end - begin) / 2;
  Centre* cut = in.centres + std::min<size_t>(4 * size_t(mid), in.faceCount);
  if (cut > first && cut < last)
    std::nth_element(first, cut, last, [axis](const Centre& a, const Centre& b) { return a.c[axis] < b.c[axis]; });
  return mid;
}

// The leaf boundaries of the four parts of a node at `depth` over leaves [begin, end), with
// the faces cut; a part of one leaf is not cut again, its neighbour part left empty.
// With `halvesAtOnce` the two halves are cut on two workers (the root of a large build).
void cut_node(const BuildInput& in, uint32_t begin, uint32_t end, int depth, uint32_t part[5],
              bool halvesAtOnce = false) {
  const bool median = !in.costCuts || depth >= kCostDepth;
  part[0] = begin, part[4] = end;
  part[2] = end - begin >= 2 ? cut_leaves(in, begin, end, median, halvesAtOnce ? in.rootWorkers : 1) : end;
  auto cut_half = [&](uint32_t half) {
    if (half == 0) part[1] = part[2] - begin >= 2 ? cut_leaves(in, begin, part[2], median) : part[2];
    else part[3] = end - part[2] >= 2 ? cut_leaves(in, part[2], end, median) : end;
  };
  if (halvesAtOnce) {
    parallel_for(2, cut_half);
  } else {
    cut_half(0), cut_half(1);
  }
}

ChildBox build_node(const BuildInput& in, uint32_t at, uint32_t& next, uint32_t begin, uint32_t end, int depth);

// Lane `lane` of node `at` over leaves [b, e): no child, a leaf, or a subtree whose nodes
// take indices from `next` on. Returns the lane's box.
ChildBox build_lane(const BuildInput& in, uint32_t at, int lane, uint32_t& next, uint32_t b, uint32_t e, int depth) {
  if (e == b) {
    set_no_child(in.nodes[at], lane);
    return kEmptyBox;
  }
  ChildBox box;
  uint32_t link;
  if (e - b == 1) {
    box = build_leaf(in, b), link = kBvhLeaf | b;
  } else {
    link = next++;
    box = build_node(in, link, next, b, e, depth + 1);
  }
  set_lane(in.nodes[at], lane, box, link);
  return box;
}

// Builds node `at` at `depth` over leaves [begin, end) (two or more), its four children over
// its four parts; the child nodes take indices from `next` on (fewer than end - begin, as every
// node has two children or more). Returns the node's box.
ChildBox build_node(const BuildInput& in, uint32_t at, uint32_t& next, uint32_t begin, uint32_t end, int depth) {
  ChildBox all = kEmptyBox;
  uint32_t part[5];
  cut_node(in, begin, end, depth, part);
  for (int lane = 0; lane < 4; ++lane) widen(all, build_lane(in, at, lane, next, part[lane], part[lane + 1], depth));
  return all;
}

// The lanes of node n whose boxes overlap `s` on all three axes (a non-number never overlaps).
inline int lanes_meeting(const BvhNode& n, const SegmentBox& s) {
  __m128 m = _mm_and_ps(_mm_cmple_ps(_mm_load_ps(n.lo[0]), _mm_set1_ps(s.hi[0])),
                        _mm_cmpge_ps(_mm_load_ps(n.hi[0]), _mm_set1_ps(s.lo[0])));
  for (int k = 1; k < 3; ++k)
    m = _mm_and_ps(m, _mm_and_ps(_mm_cmple_ps(_mm_load_ps(n.lo[k]), _mm_set1_ps(s.hi[k])),
                                 _mm_cmpge_ps(_mm_load_ps(n.hi[k]), _mm_set1_ps(s.lo[k]))));
  return _mm_movemask_ps(m);
}

// The lanes of `leaf` that pass the test and hold neither end of the edge.
inline int leaf_hits(const BvhLeaf& leaf, const EdgeQuery& q, __m128& t) {
  const int hit = segment_hits_triangles4(q.o, q.d, q.length, leaf.corners, t);
  if (hit == 0) return 0;
  const __m128i lo = _mm_set1_epi32(int(q.lo)), hi = _mm_set1_epi32(int(q.hi));
  __m128i touch = _mm_setzero_si128();
  for (const uint32_t* corner : {leaf.a, leaf.b, leaf.c}) {
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(corner));
    touch = _mm_or_si128(touch, _mm_or_si128(_mm_cmpeq_epi32(c, lo), _mm_cmpeq_epi32(c, hi)));
  }
  return hit & ~_mm_movemask_ps(_mm_castsi128_ps(touch));
}

// `old` when it can hold `bytes`, else a fresh block (old given back); nullptr on failure.
void* reuse_block(void* old, size_t bytes) {
  if (old && block_capacity(old) >= bytes) return old;
  release_block(old);
  return alloc_block(bytes);
}

}  // namespace

FaceBvh::~FaceBvh() { clear(); }

void* BuildBlocks::take(int slot, size_t bytes) { return blocks_[slot] = reuse_block(blocks_[slot], bytes); }

void BuildBlocks::release() {
  for (void*& b : blocks_) release_block(b), b = nullptr;
}

void FaceBvh::clear() {
  release_block(nodes);
  release_block(blocks[0]);
  release_block(blocks[1]);
  nodes = nullptr, leaves = nullptr, faceAt = nullptr, blocks[0] = blocks[1] = nullptr;
  nodeCount = leafCount = faceCount = 0;
}

SegmentBox segment_box(const Vec3& a, const Vec3& b) {
  const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
  SegmentBox s{};
  float magnitude = 0.f;
  for (int k = 0; k < 3; ++k) magnitude = std::max(magnitude, std::max(std::fabs(pa[k]), std::fabs(pb[k])));
  for (int k = 0; k < 3; ++k) {
    const float lo = std::min(pa[k], pb[k]), hi = std::max(pa[k], pb[k]);
    const float pad = kEdgePad * (hi - lo) + kRoundingPad * (1.0f + magnitude);
    s.lo[k] = lo - pad, s.hi[k] = hi + pad;
  }
  return s;
}

namespace {
uint32_t spread_bits(uint32_t x) {  // 10 bits to every third of 30
  x = (x | (x << 16)) & 0x030000FF;
  x = (x | (x << 8)) & 0x0300F00F;
  x = (x | (x << 4)) & 0x030C30C3;
  return (x | (x << 2)) & 0x09249249;
}
}  // namespace

MortonGrid morton_grid(const float lo[3], const float hi[3]) {
  MortonGrid g;
  for (int k = 0; k < 3; ++k) g.lo[k] = lo[k], g.scale[k] = hi[k] > lo[k] ? 1023.0f / (hi[k] - lo[k]) : 0.f;
  return g;
}

uint32_t morton_code(const MortonGrid& g, const float p[3]) {
  uint32_t code = 0;
  for (int k = 0; k < 3; ++k) {
    const float q = (p[k] - g.lo[k]) * g.scale[k];
    // Non-numbers and anything out of range land in the first or last cell.
    const uint32_t cell = q >= 0.f ? (q <= 1023.f ? uint32_t(q) : 1023u) : 0u;
    code |= spread_bits(cell) << k;
  }
  return code;
}

namespace {
// The sort of sort_by_code with any items riding along with the codes.
template <class Item>
Item* sort_items_by_code(uint32_t* codes, Item* items, uint32_t n, int bits) {
  uint32_t *k0 = codes, *k1 = codes + n;
  Item *i0 = items, *i1 = items + n;
  // Below this many items the workers' start costs more than they save.
  constexpr uint32_t kParallelFrom = 1u << 17;
  for (int pass = 3 - bits / 10; pass < 3; ++pass) {
    const int shift = 10 * pass;
    if (n < kParallelFrom) {
      uint32_t count[1025] = {};
      for (uint32_t e = 0; e < n; ++e) ++count[((k0[e] >> shift) & 1023) + 1];
      for (int b = 0; b < 1024; ++b) count[b + 1] += count[b];
      for (uint32_t e = 0; e < n; ++e) {
        const uint32_t at = count[(k0[e] >> shift) & 1023]++;
        k1[at] = k0[e], i1[at] = i0[e];
      }
    } else {
      // Each worker counts its part; a digit's items then go first from the first part, then
      // from the second and so on, which is the order of the one-thread pass. Large inputs take as
      // many parts as the mesh passes.
      const uint32_t parts = sort_parts(n);
      uint32_t count[kMeshParts][1024];
      parallel_for(parts, [&](uint32_t k) {
        uint32_t c[1024] = {};
        const Slice s = part_slice(parts, n, k);
        for (uint32_t e = s.begin; e < s.end; ++e) ++c[(k0[e] >> shift) & 1023];
        std::memcpy(count[k], c, sizeof c);
      });
      uint32_t at = 0;
      for (int b = 0; b < 1024; ++b)
        for (uint32_t k = 0; k < parts; ++k) {
          const uint32_t c = count[k][b];
          count[k][b] = at, at += c;
        }
      parallel_for(parts, [&](uint32_t k) {
        uint32_t next[1024];
        std::memcpy(next, count[k], sizeof next);
        const Slice s = part_slice(parts, n, k);
        for (uint32_t e = s.begin; e < s.end; ++e) {
          const uint32_t to = next[(k0[e] >> shift) & 1023]++;
          k1[to] = k0[e], i1[to] = i0[e];
        }
      });
    }
    std::swap(k0, k1), std::swap(i0, i1);
  }
  return i0;
}
}  // namespace

uint32_t* sort_by_code(uint32_t* codes, uint32_t* order, uint32_t n, int bits) {
  return sort_items_by_code(codes, order, n, bits);
}

namespace {
// Builds the hierarchy over the faces list[0, faceCount) (the faces 0 .. faceCount - 1 when list
// is null); box_of(face, prim, centre) gives a face's box and the point the cuts sort it by.
template <class BoxOf>
bool build_over(const Vec3* vertices, const Face* faces, const uint32_t* list, uint32_t faceCount, bool costCuts,
                BoxOf box_of, FaceBvh& bvh, BuildBlocks* keep) {
  // With `keep`, the nodes, leaves and leaf order go into the blocks of the last build.
  void* old[3] = {};
  if (keep) {
    old[0] = bvh.nodes, old[1] = bvh.blocks[0], old[2] = bvh.blocks[1];
    bvh.nodes = nullptr, bvh.blocks[0] = bvh.blocks[1] = nullptr;
  }
  bvh.clear();
  if (faceCount == 0) {
    for (void* b : old) release_block(b);
    return true;
  }
  // A small build runs on the calling thread: waking the workers would cost more than it saves.
  auto run_parts = [faceCount](uint32_t parts, const auto& fn) {
    if (faceCount < kSerialBuildFaces) {
      for (uint32_t k = 0; k < parts; ++k) fn(k);
    } else {
      parallel_for(parts, fn);
    }
  };
  ScratchScope scratch;
  const uint32_t leafCount = (faceCount + 3) / 4;
  const uint32_t nodeCount = leafCount + 5;  // the root and a range of m per root part of m leaves
  uint32_t* codes = keep ? keep->array<uint32_t>(0, size_t(faceCount) * 2) : scratch.array<uint32_t>(size_t(faceCount) * 2);
  SortedFace* sortBlock = keep ? keep->array<SortedFace>(1, size_t(faceCount) * 2)
                               : scratch.array<SortedFace>(size_t(faceCount) * 2);
  Centre* centres = keep ? keep->array<Centre>(2, faceCount) : scratch.array<Centre>(faceCount);
  auto output = [&](int i, size_t bytes) { return scratch.track(keep ? reuse_block(old[i], bytes) : alloc_block(bytes)); };
  BvhNode* nodes = static_cast<BvhNode*>(output(0, nodeCount * sizeof(BvhNode)));
  uint8_t* leafBlock = static_cast<uint8_t*>(output(1, size_t(leafCount) * sizeof(BvhLeaf) + 64));
  uint32_t* leafOrder = static_cast<uint32_t*>(output(2, 4 * size_t(leafCount) * sizeof(uint32_t)));
  if (!codes || !sortBlock || !leafOrder || !centres || !nodes || !leafBlock) return false;
  BvhLeaf* leaves = reinterpret_cast<BvhLeaf*>(leafBlock + (-reinterpret_cast<uintptr_t>(leafBlock) & 63));

  // The curve runs through each face's first corner (one read of a vertex per face; the
  // order only has to keep near faces near), over the bounds of those corners.
  // Large meshes read the corners in as many parts as the mesh passes.
  const uint32_t parts = sort_parts(faceCount);
  float lo[kMeshParts][3], hi[kMeshParts][3];
  run_parts(parts, [&](uint32_t k) {
    const Slice s = part_slice(parts, faceCount, k);
    float l[3] = {INFINITY, INFINITY, INFINITY}, h[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t i = s.begin; i < s.end; ++i) {
      const Vec3& a = vertices[faces[list ? list[i] : i].a];
      const float c[3] = {a.x, a.y, a.z};
      for (int j = 0; j < 3; ++j) l[j] = std::min(l[j], c[j]), h[j] = std::max(h[j], c[j]);
    }
    for (int j = 0; j < 3; ++j) lo[k][j] = l[j], hi[k][j] = h[j];
  });
  float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (uint32_t k = 0; k < parts; ++k)
    for (int j = 0; j < 3; ++j) low[j] = std::min(low[j], lo[k][j]), high[j] = std::max(high[j], hi[k][j]);
  const MortonGrid grid = morton_grid(low, high);
  run_parts(parts, [&](uint32_t k) {
    const Slice s = part_slice(parts, faceCount, k);
    for (uint32_t i = s.begin; i < s.end; ++i) {
      const uint32_t face = list ? list[i] : i;
      const Vec3& a = vertices[faces[face].a];
      const float c[3] = {a.x, a.y, a.z};
      codes[i] = morton_code(grid, c), sortBlock[i] = {faces[face], face};
    }
  });
  const SortedFace* sorted = sort_items_by_code(codes, sortBlock, faceCount, 30);
  // In a large build the binning of three axes costs more than the rays gain by it (on the
  // 1,000,000-face tube 4 % fewer nodes and leaves per shadow ray, against a build about a
  // quarter longer); on the heart the rays visit a tenth fewer.
  const bool large = faceCount >= kParallelMeshFaces;
  // The median cuts of the edge passes leave the root's children alike, so below a large build
  // they are built whole, one per worker, with no further hand-out.
  const bool spread = large || (costCuts && faceCount >= kSerialBuildFaces);
  const BuildInput in{vertices, sorted, centres, leafOrder, faceCount, nodes, leaves, costCuts, costCuts && !large,
                      large ? parts : 1u};
  // In a large build, and in a cost-cut build on the workers, the root's children only cut
  // their faces on the four workers; their sixteen parts are built afterwards, handed out
  // largest first to the workers as they come free (the root's cost cuts can leave one child
  // more than a third of the leaves, which would keep one worker busy while the others wait).
  uint32_t part[4][5] = {};

  run_parts(parts, [&](uint32_t k) {
    const Slice s = part_slice(parts, faceCount, k);
    for (uint32_t i = s.begin; i < s.end; ++i) {
      centres[i].slot = i;
      box_of(sorted[i], centres[i].box, centres[i].c);
    }
  });
  // The root's four parts: cut here, or without cost cuts the curve's quarters (which the
  // workers then cut at once); each part of m leaves has its nodes in a range of m (fewer are
  // used).
  uint32_t rootPart[5], firstNode[5];
  if (costCuts) {
    cut_node(in, 0, leafCount, 0, rootPart, faceCount >= kSerialBuildFaces);
  } else {
    for (uint32_t k = 0; k < 4; ++k) rootPart[k] = quarter_slice(leafCount, k).begin;
    rootPart[4] = leafCount;
  }
  firstNode[0] = 1;
  for (uint32_t k = 0; k < 4; ++k) firstNode[k + 1] = firstNode[k] + std::max(rootPart[k + 1] - rootPart[k], 1u);
  auto root_part = [&](uint32_t k) { return Slice{rootPart[k], rootPart[k + 1]}; };
  run_parts(kRunnerParts, [&](uint32_t k) {
    const Slice s = root_part(k);
    if (s.end == s.begin) return set_no_child(nodes[0], int(k));
    if (s.end - s.begin == 1) return set_lane(nodes[0], int(k), build_leaf(in, s.begin), kBvhLeaf | s.begin);
    if (spread) return cut_node(in, s.begin, s.end, 1, part[k]);  // its parts are built below
    uint32_t next = firstNode[k] + 1;
    set_lane(nodes[0], int(k), build_node(in, firstNode[k], next, s.begin, s.end, 1), firstNode[k]);
  });
  if (spread) {
    // The sixteen parts below the root's children, on as many workers as the sorts use. A part
    // of m leaves takes fewer than m nodes, so each gets m - 1 indices of its quarter: which
    // worker builds a part changes nothing in the tree.
    uint32_t base[4][4];
    for (uint32_t k = 0; k < 4; ++k)
      for (uint32_t lane = 0, at = firstNode[k] + 1; lane < 4; ++lane) {
        base[k][lane] = at;
        const uint32_t m = part[k][lane + 1] - part[k][lane];
        at += m > 1 ? m - 1 : 0;
      }
    ChildBox boxes[4][4];
    uint32_t tasks[16];
    for (uint32_t t = 0; t < 16; ++t) tasks[t] = t;
    auto leaves_of = [&](uint32_t t) { return part[t / 4][t % 4 + 1] - part[t / 4][t % 4]; };
    std::stable_sort(tasks, tasks + 16, [&](uint32_t a, uint32_t b) { return leaves_of(a) > leaves_of(b); });
    std::atomic<uint32_t> taken{0};
    run_parts(parts, [&](uint32_t) {
      for (uint32_t at; (at = taken.fetch_add(1, std::memory_order_relaxed)) < 16;) {
        const uint32_t task = tasks[at], k = task / 4, lane = task % 4;
        const Slice s = root_part(k);
        if (s.end - s.begin < 2) continue;
        uint32_t next = base[k][lane];
        boxes[k][lane] = build_lane(in, firstNode[k], int(lane), next, part[k][lane], part[k][lane + 1], 1);
      }
    });
    for (uint32_t k = 0; k < 4; ++k) {
      const Slice s = root_part(k);
      if (s.end - s.begin < 2) continue;
      ChildBox all = kEmptyBox;
      for (int lane = 0; lane < 4; ++lane) widen(all, boxes[k][lane]);
      set_lane(nodes[0], int(k), all, firstNode[k]);
    }
  }

  bvh.nodes = scratch.keep(nodes);
  bvh.blocks[0] = scratch.keep(leafBlock), bvh.leaves = leaves;
  bvh.blocks[1] = scratch.keep(leafOrder), bvh.faceAt = leafOrder;
  bvh.nodeCount = nodeCount;
  bvh.leafCount = leafCount;
  bvh.faceCount = faceCount;
  return true;
}

// Twice the box's centre; an empty or unbounded box has none and goes to 0, so that the
// median cuts compare numbers only (where it lands changes no box).
void box_centre(const Prim& p, float c[3]) {
  for (int j = 0; j < 3; ++j) {
    const float twice = p.lo[j] + p.hi[j];
    c[j] = std::isfinite(twice) ? twice : 0.f;
  }
}

}  // namespace

bool build_face_bvh(const Vec3* vertices, const Face* faces, uint32_t faceCount, FaceBvh& bvh) {
  return build_over(vertices, faces, nullptr, faceCount, false, [vertices](const SortedFace& f, Prim& p, float c[3]) {
    face_prim(vertices, f.f, p);
    box_centre(p, c);
  }, bvh, nullptr);
}

bool build_face_bvh(const Vec3* vertices, const Face* faces, const uint32_t* list, uint32_t count,
                    const FaceBox* boxes, FaceBvh& bvh, BuildBlocks* keep) {
  return build_over(vertices, faces, list, count, true, [boxes](const SortedFace& f, Prim& p, float c[3]) {
    const FaceBox& b = boxes[f.index];
    for (int j = 0; j < 3; ++j) p.lo[j] = b.lo[j], p.hi[j] = b.hi[j];
    box_centre(p, c);
  }, bvh, keep);
}



bool bvh_any_hit(const FaceBvh& bvh, const EdgeQuery& q) {
  if (bvh.nodeCount == 0) return false;
  uint32_t stack[96];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const BvhNode& n = bvh.nodes[stack[--top]];
    for (int lanes = lanes_meeting(n, q.box); lanes; lanes &= lanes - 1) {
      const uint32_t link = n.link[__builtin_ctz(unsigned(lanes))];
      if (link & kBvhLeaf) {
        __m128 t;
        if (leaf_hits(bvh.leaves[link & ~kBvhLeaf], q, t)) return true;
      } else {
        stack[top++] = link;
      }
    }
  }
  return false;
}

uint32_t bvh_first_hit(const FaceBvh& bvh, const EdgeQuery& q, float& tFirst) {
  uint32_t best = UINT32_MAX;
  if (bvh.nodeCount == 0) return best;
  // Nodes waiting, with the smallest face index below them.
  struct Waiting {
    uint32_t node, minFace;
  } stack[96];
  int top = 0;
  stack[top++] = {0, 0};
  while (top > 0) {
    const Waiting w = stack[--top];
    if (w.minFace >= best) continue;
    const BvhNode& n = bvh.nodes[w.node];
    // Faces come in mixed order under every node, so the children are taken as they come:
    // subtrees whose faces all come after the best face so far are cut off, here and again
    // when they come off the stack.
    for (int lanes = lanes_meeting(n, q.box); lanes; lanes &= lanes - 1) {
      const int c = __builtin_ctz(unsigned(lanes));
      if (n.minFace[c] >= best) continue;
      const uint32_t link = n.link[c];
      if (!(link & kBvhLeaf)) {
        stack[top++] = {link, n.minFace[c]};
        continue;
      }
      const BvhLeaf& leaf = bvh.leaves[link & ~kBvhLeaf];
      __m128 t;
      int hit = leaf_hits(leaf, q, t);
      if (hit == 0) continue;
      alignas(16) float ts[4];
      _mm_store_ps(ts, t);
      for (; hit; hit &= hit - 1) {
        const int h = __builtin_ctz(unsigned(hit));
        const uint32_t face = bvh.faceAt[4 * (link & ~kBvhLeaf) + uint32_t(h)];
        if (face < best) best = face, tFirst = ts[h];
      }
    }
  }
  return best;
}

}  // namespace tv
