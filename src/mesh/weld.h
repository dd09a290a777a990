// Vertex welding: merges vertices that lie close together on screen, within a pixel
// tolerance, optionally also in depth, limited to the target area.
#pragma once
#include <cstdint>

#include "core/mesh_store.h"

namespace tv {

// Axis mask bits: x = 1, y = 2, depth = 4 ("Z rdu care" on: 7, off: 3).
constexpr uint32_t kWeldXY = 3;
constexpr uint32_t kWeldXYZ = 7;

// Reads screenVertices as they stand. For each eligible vertex j in ascending order, every
// other eligible vertex i with S[j] - tol <= S[i] < S[j] + tol on every axis of the mask is
// welded to j: the faces in i's incidence list get j in place of i, and i takes no further
// part. j itself stays eligible, so a later vertex may absorb it while the faces redirected
// to it keep it. A vertex is eligible when targetMin <= S < targetMax on x and y. Then the
// unused vertices are removed (vertexCount drops by the number of vertices merged away).
// Shows "Remove redundant vertices ..". On "Memory fail." nothing is welded.
void weld_vertices(MeshStore& store, float tolerance, uint32_t axisMask, const float (&targetMin)[2],
                   const float (&targetMax)[2]);

}  // namespace tv
