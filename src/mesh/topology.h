// The face-edge topology of the mesh as the check, hole filling and coherent orientation see
// it: every face corner's half-edge (a -> b) grouped by its undirected edge, and the boundary
// loops traced along the half-edges that no other face shares.
#pragma once
#include <cstdint>
#include <vector>

#include "core/types.h"

namespace tv {

// One face's use of an edge: face f walks from `from` to `to` (corner k to corner k + 1).
struct HalfEdge {
  uint32_t from, to;
  uint32_t face;
};

struct EdgeTopology {
  // Half-edges sorted by undirected edge (min, max), then by face; the half-edges of undirected
  // edge e are half[first[e] .. first[e + 1]).
  std::vector<HalfEdge> half;
  std::vector<uint32_t> first;
  uint32_t edge_count() const { return uint32_t(first.size()) - 1; }
  uint32_t uses(uint32_t e) const { return first[e + 1] - first[e]; }
};

// Half-edges of the faces that have three distinct corners (faces with a repeated corner have
// no edges of their own). Faces naming vertices outside 0..nv-1 are skipped too.
EdgeTopology build_edge_topology(const Face* faces, uint32_t nf, uint32_t nv);

// The boundary loops: closed walks along the edges only one face uses, whichever way that
// face walks each of them, so a border whose faces disagree about its direction is still one
// loop. Each vertex list runs in the direction most of the loop's faces walk it (v0 -> v1 is
// then mostly a half-edge of a face), and on a tie in the direction it was traced. A walk
// follows the faces' direction wherever it can, so a consistently wound border gives the loops
// the faces' half-edges alone give. A walk that comes back to a vertex it already visited is
// split there, so every loop is simple (two holes touching at a vertex are two loops). Walks
// that cannot close (a boundary that ends at a non-manifold edge) are left out.
std::vector<std::vector<uint32_t>> boundary_loops(const EdgeTopology& topo, uint32_t nv);

// Union-find over 0..n-1 with path halving; unions keep the smaller root.
struct DisjointSets {
  std::vector<uint32_t> parent;
  explicit DisjointSets(uint32_t n);
  uint32_t find(uint32_t x);
  void unite(uint32_t a, uint32_t b);
};

// Chunk of every face as the program counts chunks (faces sharing a vertex belong together),
// numbered 0.. in order of their lowest face; returns the number of chunks.
uint32_t face_chunks(const Face* faces, uint32_t nf, uint32_t nv, std::vector<uint32_t>& chunkOf);

}  // namespace tv
