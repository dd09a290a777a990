// Coherent orientation: faces turned so that every edge two faces share is walked once each
// way, then closed pieces turned whole so that their normals point outwards.
#pragma once
#include <cstdint>

#include "core/mesh_store.h"

namespace tv {

struct Orienting {
  uint32_t facesTurned = 0;   // faces whose winding differs from before
  uint32_t piecesTurned = 0;  // closed pieces turned whole to enclose a positive volume
  uint32_t conflictsLeft = 0; // shared edges still walked the same way (a one-sided surface)
};

// Walks the faces of each edge-connected piece from its lowest face across the edges exactly
// two faces share (edges of three or more faces are not crossed), turning each face reached to
// agree with the face it was reached from. A piece with no boundary and no such many-face edge
// whose signed volume is then negative is turned whole. Faces are turned by swapping their
// last two corners. Faces with a repeated corner or a missing vertex are left alone.
Orienting orient_coherently(Face* faces, uint32_t nf, const Vec3* vertices, uint32_t nv);
// The same on the store's mesh, over the topology it shares (mesh/topology.h).
Orienting orient_coherently(MeshStore& store);

}  // namespace tv
