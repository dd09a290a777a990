// Hole filling: every boundary loop closed with triangles wound like the faces around it.
#pragma once
#include <cstdint>
#include <vector>

#include "core/mesh_store.h"

namespace tv {

struct HoleFilling {
  uint32_t holes = 0;          // loops closed
  uint32_t facesAdded = 0;
  uint32_t verticesAdded = 0;  // centre vertices of the loops too long for the search
  bool memoryFailed = false;   // nothing was changed
};

// Loops of up to this many edges get the least-area triangulation (a search cubic in the
// loop length); longer ones a fan around a new vertex at their centre.
constexpr uint32_t kLeastAreaLoopLimit = 300;

// Triangles closing one simple loop (vertices in the direction of the faces' half-edges, as
// boundary_loops gives it), the new faces reversed against the loop so every loop edge the
// faces walk that way ends up used once each way. Loop
// vertex i is loop[i]; a centre vertex, when one is needed, is numbered `centreIndex`.
// `edgeKeys` holds the mesh's undirected edges as (min << 32 | max), sorted: a diagonal that
// is already an edge of the mesh (it would get a third face) is avoided whenever another
// triangulation exists.
std::vector<Face> close_loop(const std::vector<uint32_t>& loop, const Vec3* vertices, uint32_t centreIndex,
                             uint32_t leastAreaLimit, const std::vector<uint64_t>& edgeKeys);

// Closes every hole of the store's mesh (loops of the faces' boundary edges, split where a
// vertex is visited twice) and installs the grown arrays. Derived arrays are left for the
// caller's refresh. On a failed allocation shows "Memory fail." and changes nothing.
HoleFilling fill_holes(MeshStore& store, uint32_t leastAreaLimit = kLeastAreaLoopLimit);

}  // namespace tv
