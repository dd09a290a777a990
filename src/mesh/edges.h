// Edge extraction: the sorted unique edges of the faces, the single-use edge bit set and the
// sizing figure for crack removal.
#pragma once
#include <cstdint>

#include "core/mesh_store.h"

namespace tv {

// Replaces edges and singleUseEdges, sets edgeCount and edgeSurplus = 6 * faceCount + 20 -
// edgeCount, and returns edgeCount. Edges are (lower, higher) pairs sorted by lower then
// higher index; bit i of singleUseEdges is set when edge i is the side of exactly one face.
// A face with a repeated index contributes an edge (a, a). On "Memory fail." the store is
// left without edges (both arrays absent, edgeCount 0) and 0 is returned.
uint32_t extract_edges(MeshStore& store);

}  // namespace tv
