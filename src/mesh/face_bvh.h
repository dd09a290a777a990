// A bounding-volume hierarchy over the faces of a mesh, for the edge passes and the ray-cast
// shadow image. For the edge passes every face box is padded so that a face whose box does not
// meet an edge's padded box can never pass the segment-triangle test for that edge (see
// face_bvh.cpp for the bound); the shadow image gives its own boxes, padded for its rays. Nodes
// have four children; the leaves hold four faces each, laid out for the four-lane test. Built
// on the workers of the parallel runner; queried read-only from any number of threads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/types.h"
#include "mesh/segment_triangle.h"

namespace tv {

// Four children's boxes, axis by axis, so that one edge box is tested against all four at
// once. A lane without a child has a box of non-numbers, which meets nothing.
struct BvhNode {
  float lo[3][4], hi[3][4];
  uint32_t link[4];     // a child node, or kBvhLeaf | leaf
  uint32_t minFace[4];  // the smallest face index below each child; UINT32_MAX for none
};
static_assert(sizeof(BvhNode) == 128);
constexpr uint32_t kBvhLeaf = 0x80000000u;

// Four faces: their corners and sides for the four-lane test, and their vertex indices. A leaf
// with fewer than four faces fills the other lanes with non-numbers (which never hit) and
// indices UINT32_MAX.
// Three cache lines; the leaves start on a line.
struct BvhLeaf {
  Triangles4 corners;
  uint32_t a[4], b[4], c[4];
};
static_assert(sizeof(BvhLeaf) == 192);

struct FaceBvh {
  BvhNode* nodes = nullptr;  // node 0 is the root
  BvhLeaf* leaves = nullptr;
  // Lane i of leaf l holds face faceAt[4 l + i] (UINT32_MAX past the last face).
  const uint32_t* faceAt = nullptr;
  uint32_t nodeCount = 0, leafCount = 0, faceCount = 0;
  void* blocks[2] = {};  // the leaves' and faceAt's blocks

  FaceBvh() = default;
  FaceBvh(const FaceBvh&) = delete;
  FaceBvh& operator=(const FaceBvh&) = delete;
  ~FaceBvh();
  void clear();  // back to empty, its blocks given back
  // Back to empty with its blocks kept, for a build with BuildBlocks to take them over.
  void forget() { nodeCount = leafCount = faceCount = 0; }
};

// The blocks of a caller that builds again and again (the ray-cast frame builds every frame),
// kept from one build to the next: a build takes a slot's memory again while it is large
// enough, so the frames after the first touch no fresh pages. Reused blocks are not cleared:
// what a build reads it has written first. Slots below kBuilderSlots are the build's own
// scratch; the caller's arrays take the others.
class BuildBlocks {
 public:
  static constexpr int kBuilderSlots = 3, kSlots = 8;
  BuildBlocks() = default;
  BuildBlocks(const BuildBlocks&) = delete;
  BuildBlocks& operator=(const BuildBlocks&) = delete;
  ~BuildBlocks() { release(); }
  // Slot `slot`'s block, with room for count elements of T and slackBytes more; nullptr (and
  // the slot empty) when a larger block cannot be had.
  template <class T>
  T* array(int slot, size_t count, size_t slackBytes = 0) {
    return static_cast<T*>(take(slot, count * sizeof(T) + slackBytes));
  }
  void release();

 private:
  void* take(int slot, size_t bytes);
  void* blocks_[kSlots] = {};
};

// Builds the hierarchy over `faceCount` faces. Returns false (and leaves `bvh` empty) when a
// block cannot be had; the caller reports it.
bool build_face_bvh(const Vec3* vertices, const Face* faces, uint32_t faceCount, FaceBvh& bvh);

// A face's box as a caller pads it.
struct FaceBox {
  float lo[3], hi[3];
};
// Builds the hierarchy over the faces list[0, count) with the boxes the caller gives, by face
// index (boxes[f] for face f; infinite bounds make a box that every query meets). False as
// above.
// With `keep`, the build's scratch comes from its slots and the hierarchy reuses the blocks
// `bvh` already holds.
bool build_face_bvh(const Vec3* vertices, const Face* faces, const uint32_t* list, uint32_t count,
                    const FaceBox* boxes, FaceBvh& bvh, BuildBlocks* keep = nullptr);

// Ordering items along a Morton curve, which the hierarchy's leaves and the passes' edge order
// follow: a grid of 1024 cells a side over the box from lo to hi, the 30-bit code of a
// point's cell, and a stable sort of the indices order[0, n) by the top `bits` bits (10, 20
// or 30) of codes[0, n). codes and order are 2n long (the upper halves are the sort's second
// buffer); returns where the sorted indices ended up. Large sorts run on the four workers,
// with the one-thread result.
struct MortonGrid {
  float lo[3], scale[3];
};
MortonGrid morton_grid(const float lo[3], const float hi[3]);
uint32_t morton_code(const MortonGrid& grid, const float p[3]);
uint32_t* sort_by_code(uint32_t* codes, uint32_t* order, uint32_t n, int bits);

// The padded box of the segment from a to b that the queries use.
struct SegmentBox {
  float lo[4], hi[4];  // the fourth lanes are not compared
};
SegmentBox segment_box(const Vec3& a, const Vec3& b);

// One edge as the queries take it: the segment of the test (from o along the unit direction d,
// `length` long), the edge's two vertices (faces holding either are passed over) and the
// padded box of its ends.
struct EdgeQuery {
  Vec3 o, d;
  float length;
  uint32_t lo, hi;
  SegmentBox box;
};

// Whether some face not holding lo or hi passes segment_hits_triangle for the query.
bool bvh_any_hit(const FaceBvh& bvh, const EdgeQuery& q);

// The smallest face index among the faces not holding lo or hi that pass the test, or
// UINT32_MAX; `t` gets that face's distance. Subtrees whose faces all come after the best one
// so far are not entered.
uint32_t bvh_first_hit(const FaceBvh& bvh, const EdgeQuery& q, float& t);

}  // namespace tv
