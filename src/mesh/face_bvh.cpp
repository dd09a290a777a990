// The face hierarchy of the edge passes: padded face boxes, a median split on the face
// centres, the four subtrees below the two top levels built on the parallel runner's workers.
//
// Why the padding is enough. The segment-triangle test scales u, v and t by one reciprocal
// estimate (relative error at most 1.5 * 2^-12) and accepts u, v down to -0.0001 and u + v up
// to 1.0001. In exact terms a hit is the point X = V0 + u E1 + v E2 = O + t D with the true u,
// v > -0.00011 and u + v < 1.0006, so X is a weighted sum of the corners whose negative weights
// add up to less than 0.0008: X lies within 0.0008 times the face's extent of the face's box
// on every axis. 0 < t <= L (1 + 2^-10) and |D| = 1 within the estimate's error put X between
// the edge's ends, at most 2^-9 of the edge beyond its far end. Both boxes are padded further by a small
// multiple of the coordinates' size for the rounding of the test itself, so a face whose box
// misses the edge's box fails the test.
#include "mesh/face_bvh.h"

#include <algorithm>
#include <cmath>

#include "core/memory.h"
#include "core/parallel.h"

namespace tv {
namespace {

constexpr uint32_t kLeafSize = 4;
constexpr float kFacePad = 0.002f;       // of the face's largest extent (0.0008 needed)
constexpr float kEdgePad = 0.004f;       // of the edge's extent on each axis (2^-9 needed)
constexpr float kRoundingPad = 1e-5f;    // of the coordinates' magnitude, for the test's rounding

struct Prim {
  float lo[3], hi[3];
  float centre[3];
  uint32_t face;
};

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void face_prim(const Vec3* vertices, const Face& f, uint32_t index, Prim& p) {
  p.face = index;
  const Vec3 &a = vertices[f.a], &b = vertices[f.b], &c = vertices[f.c];
  if (!finite(a) || !finite(b) || !finite(c)) {
    // A corner that is not a finite number makes every quantity of the test a non-number or
    // gives t = 0, so such a face never hits: an empty box keeps it out of every query.
    for (int k = 0; k < 3; ++k) p.lo[k] = INFINITY, p.hi[k] = -INFINITY, p.centre[k] = 0.f;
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
  for (int k = 0; k < 3; ++k) {
    p.centre[k] = 0.5f * (p.lo[k] + p.hi[k]);
    p.lo[k] -= pad, p.hi[k] += pad;
  }
}

void set_box(BvhNode& n, const Prim* prims, uint32_t count) {
  for (int k = 0; k < 3; ++k) n.lo[k] = INFINITY, n.hi[k] = -INFINITY;
  n.minFace = UINT32_MAX;
  for (uint32_t i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) n.lo[k] = std::min(n.lo[k], prims[i].lo[k]), n.hi[k] = std::max(n.hi[k], prims[i].hi[k]);
    n.minFace = std::min(n.minFace, prims[i].face);
  }
}

void merge_box(BvhNode& n, const BvhNode& l, const BvhNode& r) {
  for (int k = 0; k < 3; ++k) n.lo[k] = std::min(l.lo[k], r.lo[k]), n.hi[k] = std::max(l.hi[k], r.hi[k]);
  n.minFace = std::min(l.minFace, r.minFace);
}

// Splits prims[0, count) at the median of the centres along their widest axis; returns the
// size of the left half.
uint32_t median_split(Prim* prims, uint32_t count) {
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (uint32_t i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], prims[i].centre[k]), hi[k] = std::max(hi[k], prims[i].centre[k]);
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
  const uint32_t half = count / 2;
  std::nth_element(prims, prims + half, prims + count,
                   [axis](const Prim& a, const Prim& b) { return a.centre[axis] < b.centre[axis]; });
  return half;
}

// Builds the subtree of prims[0, count) into node `at`; its descendants take nodes from
// `next` on. Leaves point into the prim array at `offset`.
void build_node(BvhNode* nodes, uint32_t at, uint32_t& next, Prim* prims, uint32_t offset, uint32_t count) {
  BvhNode& n = nodes[at];
  if (count <= kLeafSize) {
    set_box(n, prims + offset, count);
    n.first = offset, n.count = count;
    return;
  }
  const uint32_t left = median_split(prims + offset, count);
  const uint32_t l = next;
  next += 2;
  build_node(nodes, l, next, prims, offset, left);
  build_node(nodes, l + 1, next, prims, offset + left, count - left);
  n.first = l, n.count = 0;
  merge_box(n, nodes[l], nodes[l + 1]);
}

}  // namespace

FaceBvh::~FaceBvh() {
  release_block(nodes);
  release_block(faces);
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

bool build_face_bvh(const Vec3* vertices, const Face* faces, uint32_t faceCount, FaceBvh& bvh) {
  if (faceCount == 0) return true;
  ScratchScope scratch;
  Prim* prims = scratch.array<Prim>(faceCount);
  // A subtree of m faces takes at most 2m - 1 nodes; the seven top nodes come on top.
  const uint32_t nodeCapacity = 2 * faceCount + 8;
  BvhNode* nodes = scratch.array<BvhNode>(nodeCapacity);
  BvhFace* leafFaces = scratch.array<BvhFace>(faceCount);
  if (!prims || !nodes || !leafFaces) return false;

  run_in_parallel(
      [&](uint32_t k) {
        const Slice s = quarter_slice(faceCount, k);
        for (uint32_t i = s.begin; i < s.end; ++i) face_prim(vertices, faces[i], i, prims[i]);
      },
      0);

  // Two median splits make four groups; nodes 3 to 6 are their roots.
  uint32_t groupStart[5];
  groupStart[0] = 0, groupStart[4] = faceCount;
  groupStart[2] = median_split(prims, faceCount);
  groupStart[1] = median_split(prims, groupStart[2]);
  groupStart[3] = groupStart[2] + median_split(prims + groupStart[2], faceCount - groupStart[2]);
  uint32_t firstNode[4];
  firstNode[0] = 7;
  for (int g = 1; g < 4; ++g) firstNode[g] = firstNode[g - 1] + 2 * (groupStart[g] - groupStart[g - 1]);

  run_in_parallel(
      [&](uint32_t k) {
        uint32_t next = firstNode[k];
        build_node(nodes, 3 + k, next, prims, groupStart[k], groupStart[k + 1] - groupStart[k]);
        for (uint32_t i = groupStart[k]; i < groupStart[k + 1]; ++i) {
          const Face& f = faces[prims[i].face];
          leafFaces[i] = {vertices[f.a], vertices[f.b], vertices[f.c], f.a, f.b, f.c, prims[i].face};
        }
      },
      0);
  nodes[1].first = 3, nodes[1].count = 0;
  nodes[2].first = 5, nodes[2].count = 0;
  merge_box(nodes[1], nodes[3], nodes[4]);
  merge_box(nodes[2], nodes[5], nodes[6]);
  nodes[0].first = 1, nodes[0].count = 0;
  merge_box(nodes[0], nodes[1], nodes[2]);

  bvh.nodes = scratch.keep(nodes);
  bvh.faces = scratch.keep(leafFaces);
  bvh.nodeCount = nodeCapacity;
  bvh.faceCount = faceCount;
  return true;
}

}  // namespace tv
