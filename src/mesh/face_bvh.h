// A bounding-volume hierarchy over the faces of a mesh, for the edge passes: every face box is
// padded so that a face whose box does not meet an edge's padded box can never pass the
// segment-triangle test for that edge (see face_bvh.cpp for the bound). Built on the four
// workers of the parallel runner; queried read-only from any number of threads.
#pragma once
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/types.h"

namespace tv {

// One face as the leaves hold it: its corners, its vertex indices and its place in face order.
struct BvhFace {
  Vec3 v0, v1, v2;
  uint32_t a, b, c, index;
};
static_assert(sizeof(BvhFace) == 52);

// Laid out so that lo and hi load as four lanes each (the fourth lane is not compared).
struct BvhNode {
  float lo[3];
  uint32_t minFace;  // the smallest face index below this node
  float hi[3];
  uint32_t first;    // internal: left child (the right one follows it); leaf: first BvhFace
  uint32_t count;    // faces of a leaf; 0 for an internal node
  uint32_t pad;
};
static_assert(sizeof(BvhNode) == 40 && offsetof(BvhNode, hi) == 16);

struct FaceBvh {
  BvhNode* nodes = nullptr;  // node 0 is the root
  BvhFace* faces = nullptr;  // in leaf order
  uint32_t nodeCount = 0, faceCount = 0;

  FaceBvh() = default;
  FaceBvh(const FaceBvh&) = delete;
  FaceBvh& operator=(const FaceBvh&) = delete;
  ~FaceBvh();
};

// Builds the hierarchy over `faceCount` faces. Returns false (and leaves `bvh` empty) when a
// block cannot be had; the caller reports it.
bool build_face_bvh(const Vec3* vertices, const Face* faces, uint32_t faceCount, FaceBvh& bvh);

// The padded box of the segment from a to b that the queries use.
struct SegmentBox {
  float lo[4], hi[4];  // the fourth lanes are not compared
};
SegmentBox segment_box(const Vec3& a, const Vec3& b);

// Calls hit(face) for the faces whose boxes meet `box`, in no fixed order, until it returns
// true; returns whether one did.
template <class Hit>
bool bvh_any(const FaceBvh& bvh, const SegmentBox& box, Hit hit);

// The smallest face index among the faces whose boxes meet `box` and for which test(face)
// is true, or UINT32_MAX. Subtrees whose faces all come after the best one so far are not
// entered.
template <class Test>
uint32_t bvh_first(const FaceBvh& bvh, const SegmentBox& box, Test test);

// --- implementation of the queries ---------------------------------------------------------
// Whether the boxes overlap on all three axes (a non-number never overlaps).
inline bool box_meets(const BvhNode& n, const SegmentBox& s) {
  const __m128 below = _mm_cmple_ps(_mm_loadu_ps(n.lo), _mm_loadu_ps(s.hi));
  const __m128 above = _mm_cmpge_ps(_mm_loadu_ps(n.hi), _mm_loadu_ps(s.lo));
  return (_mm_movemask_ps(_mm_and_ps(below, above)) & 7) == 7;
}

template <class Hit>
bool bvh_any(const FaceBvh& bvh, const SegmentBox& box, Hit hit) {
  if (bvh.nodeCount == 0 || !box_meets(bvh.nodes[0], box)) return false;
  uint32_t stack[64];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const BvhNode& n = bvh.nodes[stack[--top]];
    if (n.count) {
      for (uint32_t i = n.first, e = n.first + n.count; i < e; ++i)
        if (hit(bvh.faces[i])) return true;
      continue;
    }
    const uint32_t l = n.first, r = n.first + 1;
    if (box_meets(bvh.nodes[r], box)) stack[top++] = r;
    if (box_meets(bvh.nodes[l], box)) stack[top++] = l;
  }
  return false;
}

template <class Test>
uint32_t bvh_first(const FaceBvh& bvh, const SegmentBox& box, Test test) {
  uint32_t best = UINT32_MAX;
  if (bvh.nodeCount == 0 || !box_meets(bvh.nodes[0], box)) return best;
  uint32_t stack[64];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const BvhNode& n = bvh.nodes[stack[--top]];
    if (n.minFace >= best) continue;
    if (n.count) {
      for (uint32_t i = n.first, e = n.first + n.count; i < e; ++i) {
        const BvhFace& f = bvh.faces[i];
        if (f.index < best && test(f)) best = f.index;
      }
      continue;
    }
    uint32_t l = n.first, r = n.first + 1;
    // The child holding the earlier faces is entered first, so later subtrees are cut off.
    if (bvh.nodes[r].minFace < bvh.nodes[l].minFace) {
      const uint32_t s = l;
      l = r, r = s;
    }
    if (bvh.nodes[r].minFace < best && box_meets(bvh.nodes[r], box)) stack[top++] = r;
    if (bvh.nodes[l].minFace < best && box_meets(bvh.nodes[l], box)) stack[top++] = l;
  }
  return best;
}

}  // namespace tv
