// Holes across a crease or a corner of a flat-faced part: where the faces along the rim lie on
// two or three planes, the hole is closed by those planes' continuation, meeting in their line
// or their corner point, which a smooth fill rounds off.
#pragma once
#include <cstdint>
#include <vector>

#include "mesh/solid_mesh.h"

namespace tv {

// `loop` is a boundary loop (in the direction of its faces' boundary edges) and `beside[i]` the
// face on its edge loop[i] -> loop[i + 1]. Those faces are grouped by plane; with two or three
// planes, each walked by one run of the rim, every rim vertex on its run's plane only (the
// vertices between runs on both planes of theirs), each run is closed into a polygon in its
// plane along the planes' line (two planes) or through their corner point (three), and the
// polygons are triangulated by ear clipping with exact orientation tests, wound as the faces
// beside them. Otherwise, for a short rim on a few planes, the hole is taken for a cut-off
// corner: flat ears of the rim in the planes beside them first, then a fan from the point where
// three planes meet (of the faces beside the rim, or through three rim vertices in a row), if
// every fan triangle lies in one of them. Returns the faces, the corner point appended to the
// vertices where there is one; returns nothing and leaves the mesh unchanged where neither is
// well defined (one plane, runs out of order, a corner far from the rim, polygons that are not
// simple, a new edge the mesh has already).
SeamVector<Face> plane_fill(SolidMesh& m, const std::vector<uint32_t>& loop, const std::vector<uint32_t>& beside,
                            const std::vector<uint64_t>& meshEdges);

}  // namespace tv
