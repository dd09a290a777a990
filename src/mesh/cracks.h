// Cracks at T-junctions, and clipping the faces to the target area.
#pragma once
#include <cstdint>

#include "core/mesh_store.h"

namespace tv {

// "Rm cracks": for each edge (lo, hi) in order, a vertex w at the far end of another edge of
// lo (then of hi) that lies on the edge's line (unit directions, by exact division, within
// 0.0002 per axis, either way round) and in the box of half-size 0.13 L around its midpoint splits the first face,
// among those present before the pass and not yet split, that has both lo and hi: that face
// is marked deleted and (t, lo, w), (t, w, hi) are appended, each turned round when its normal
// points against the split face's. Each edge splits at most once. The deleted faces are then
// dropped with the dead faces. Needs current edges and no unused vertices; returns the number
// of faces appended. Shows "Remove cracks .." and clears the strip after. "Memory fail." for
// the work lists (nothing changes); the fatal memory stop for the new face array.
// The tests of the edges run on `threadCount` workers (1 to kMaxParts); the result does not
// depend on how many.
uint32_t remove_cracks(MeshStore& store, uint32_t threadCount = 1);

// "Clip faces": keeps, in order, the faces whose three corners have screen positions with
// targetMin <= (x, y) < targetMax. When every face is kept nothing changes. On "Memory fail."
// nothing changes.
void clip_faces(MeshStore& store, const float (&targetMin)[2], const float (&targetMax)[2]);

}  // namespace tv
