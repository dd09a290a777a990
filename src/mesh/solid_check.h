// The solid verdict: is a mesh closed, 2-manifold, consistently and outwardly oriented and free
// of self-intersections, decided with exact predicates on the coordinates as stored, with
// corners at equal positions taken as one vertex. A plain record other code can report.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "core/parallel.h"
#include "core/types.h"
#include "mesh/solid_mesh.h"

namespace tv {

struct SolidVerdict {
  uint32_t faces = 0;
  uint32_t boundaryEdges = 0;        // edges one face uses
  uint32_t nonManifoldEdges = 0;     // edges three or more faces use
  uint32_t nonManifoldVertices = 0;  // vertices whose faces fall into more than one fan
  uint32_t misorientedEdges = 0;     // two-face edges both faces walk the same way
  uint32_t degenerateFaces = 0;      // a repeated corner or three collinear corners
  uint32_t nonFiniteVertices = 0;    // used vertices with a NaN or infinite coordinate
  uint32_t selfIntersectingPairs = 0;
  uint32_t shells = 0;               // pieces joined through edges
  bool closed = false, manifold = false, oriented = false;
  bool outward = false;  // every shell bounds its side: outer shells positive, cavities negative
  bool solid = false;
  double volume = 0;     // enclosed volume, when closed and oriented
  // A place of the first problem found (for "near (x, y, z)"), and whether there is one.
  Vec3 near{0, 0, 0};
  bool hasNear = false;
};

// Checks the mesh, its crossing search on up to `parts` threads (the verdict is the same for
// any count). Throws std::bad_alloc when scratch memory cannot be had.
SolidVerdict check_solid(const Vec3* vertices, uint32_t nv, const Face* faces, uint32_t nf,
                         uint32_t parts = kRunnerParts);

// Vertex i's first vertex at the same position (non-finite vertices map to themselves).
SeamVector<uint32_t> join_equal_positions(const Vec3* vertices, uint32_t nv);

// The pairs of faces (indices, first < second) that meet other than in what they share,
// over the faces with finite, non-collinear corners. `faces` must be joined by position.
// Found through the face hierarchy, on up to `parts` threads (the pairs come sorted, the same
// for any count); throws std::bad_alloc on memory failure.
SeamVector<std::pair<uint32_t, uint32_t>> intersecting_face_pairs(const Vec3* vertices, const Face* faces,
                                                                   uint32_t nf, uint32_t parts = kRunnerParts);

// The pairs of intersecting_face_pairs that hold one of the faces `changed` (ascending face
// indices), found through a hierarchy of those faces alone: after a change in a few places,
// the pairs of the faces the change left alone are known already.
SeamVector<std::pair<uint32_t, uint32_t>> intersecting_face_pairs_with(const Vec3* vertices, const Face* faces,
                                                                        uint32_t nf, const SeamVector<uint32_t>& changed,
                                                                        uint32_t parts = kRunnerParts);

// Solid angle of triangle (a, b, c) seen from p, signed by the triangle's winding; the sum
// over a closed surface is 4 pi times its winding number about p.
double solid_angle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

// Whether the shells' nesting is worked out (each shell's winding from all the others' faces):
// up to 2,000 shells and a cost of up to 4e8 face visits; beyond, outer shells are assumed.
constexpr uint32_t kNestingShells = 2000;
inline bool nesting_checked(uint32_t shells, uint32_t faces) {
  return shells <= kNestingShells && double(shells) * faces <= 4e8;
}

// One line: "solid" or what is wrong, e.g. "not closed: 12 boundary edges".
std::string verdict_line(const SolidVerdict& v);

}  // namespace tv
