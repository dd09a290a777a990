// The face-edge topology of the mesh as the check, hole filling and coherent orientation see
// it: every face corner's half-edge (a -> b) grouped by its undirected edge, and the boundary
// loops traced along the half-edges that no other face shares.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/mesh_store.h"

namespace tv {

// One face's use of an edge, named by the corner it leaves: corner 3 f + k is corner k of face
// f, and its half-edge walks from there to the face's next corner (k + 1, after corner 2 corner
// 0). The vertices at both ends are read from the faces the topology was built from, so a
// record takes 4 bytes rather than the 12 it would holding them.
struct HalfEdge {
  uint32_t corner;
  uint32_t face() const { return corner / 3; }
  // The corner at the far end.
  uint32_t to_corner() const { return corner % 3 == 2 ? corner - 2 : corner + 1; }
  uint32_t from(const Face* faces) const { return corner_vertex(faces, corner); }
  uint32_t to(const Face* faces) const { return corner_vertex(faces, to_corner()); }
  static uint32_t corner_vertex(const Face* faces, uint32_t corner) { return faces[corner / 3][int(corner % 3)]; }
};
static_assert(sizeof(HalfEdge) == 4);

struct EdgeTopology {
  // Half-edges sorted by undirected edge (min, max), then by face; the half-edges of undirected
  // edge e are half[first[e] .. first[e + 1]). Their ends are those of the faces it was built
  // from.
  std::unique_ptr<HalfEdge[]> half;
  std::unique_ptr<uint32_t[]> first;  // edge_count() + 1 entries
  uint32_t halfCount = 0, edgeCount = 0;
  uint32_t edge_count() const { return edgeCount; }
  uint32_t uses(uint32_t e) const { return first[e + 1] - first[e]; }
};

// Half-edges of the faces that have three distinct corners (faces with a repeated corner have
// no edges of their own). Faces naming vertices outside 0..nv-1 are skipped too. A counting
// sort by each side's lower vertex (in face order, so equal sides stay in face order), then
// each vertex's few sides by their higher vertex; large meshes count, place and sort in parts
// on as many workers, which changes nothing in the result.
EdgeTopology build_edge_topology(const Face* faces, uint32_t nf, uint32_t nv);

// Whether the topology gives face f edges: three distinct corners, all below nv.
inline bool has_edges(const Face& f, uint32_t nv) {
  return f.a < nv && f.b < nv && f.c < nv && f.a != f.b && f.b != f.c && f.a != f.c;
}

// What the store keeps (MeshStore::topologyCache): a topology and the faces it was built from.
struct TopologyCache {
  uint32_t faceCount = 0, vertexCount = 0;
  uint64_t fingerprint = 0;
  std::shared_ptr<const EdgeTopology> topology;
};

// The topology of the store's faces, shared by the commands that read it: built on first use
// and kept in the store until the faces change. A kept topology is used only while the face
// and vertex counts and a 64-bit fingerprint of every corner of every face are what they were
// when it was built, so a change in place that no refresh followed is seen too; installing new
// base arrays or releasing the mesh drops it at once. The result stays valid for its holder
// after the store moves on, with the faces it was built from (a holder that changes the faces
// reads every end it needs first).
std::shared_ptr<const EdgeTopology> shared_edge_topology(const MeshStore& store);

// The fingerprint of the faces' corners and their order (the same on any number of workers).
uint64_t faces_fingerprint(const Face* faces, uint32_t nf);

// The boundary loops: closed walks along the edges only one face uses, whichever way that
// face walks each of them, so a border whose faces disagree about its direction is still one
// loop. Each vertex list runs in the direction most of the loop's faces walk it (v0 -> v1 is
// then mostly a half-edge of a face), and on a tie in the direction it was traced. A walk
// follows the faces' direction wherever it can, so a consistently wound border gives the loops
// the faces' half-edges alone give. A walk that comes back to a vertex it already visited is
// split there, so every loop is simple (two holes touching at a vertex are two loops). Walks
// that cannot close (a boundary that ends at a non-manifold edge) are left out.
std::vector<std::vector<uint32_t>> boundary_loops(const EdgeTopology& topo, const Face* faces, uint32_t nv);

// Union-find over 0..n-1 with path halving; unions keep the smaller root, so every set's
// root is its least member whatever order the unions came in. unite_shared may run on many
// threads at once on one set (while nothing else reads or changes it); the sets it leaves are
// those of the same unions made one by one.
struct DisjointSets {
  std::vector<uint32_t> parent;
  explicit DisjointSets(uint32_t n);
  uint32_t find(uint32_t x);
  void unite(uint32_t a, uint32_t b);
  void unite_shared(uint32_t a, uint32_t b);

 private:
  uint32_t find_shared(uint32_t x);
};

// Chunk of every face as the program counts chunks (faces sharing a vertex belong together),
// numbered 0.. in order of their lowest face; returns the number of chunks.
uint32_t face_chunks(const Face* faces, uint32_t nf, uint32_t nv, std::vector<uint32_t>& chunkOf);

}  // namespace tv
