// The stages of make-solid, each an operation on the working mesh that can run alone. Faces
// that a stage has no reason to touch keep their place in the face list, their corners and
// their positions; removed faces leave the list and new faces go to its end. Each throws
// std::bad_alloc when memory cannot be had (the caller's copy of the mesh is then unchanged).
#pragma once
#include <cstdint>
#include <vector>

#include "mesh/solid_mesh.h"

namespace tv {

// Joins vertices at equal positions (+0 and -0 are equal; non-finite ones are never joined)
// or, with a tolerance above 0, within `tolerance` on every axis of an earlier kept vertex.
// Only the faces are rewritten; returns the number of vertices joined to another.
uint32_t weld_solid(SolidMesh& m, float tolerance = 0);

// Removes faces with a repeated corner or a corner with a non-finite coordinate.
uint32_t remove_unusable_faces(SolidMesh& m);

// Faces on the same three vertices: of copies wound alike one stays; where both windings
// occur, one face of the winding the neighbouring faces agree with stays, and none when no
// neighbour takes a side. Returns the faces removed.
uint32_t remove_duplicate_faces(SolidMesh& m);

// Faces whose corners lie on one line: the face across the long edge is split at the middle
// corner, so the sliver's other two edges get that face's halves as partners, and the sliver
// goes. Returns the slivers removed.
uint32_t remove_slivers(SolidMesh& m);

// A face's edge: the edge's key, the face, and how the face walks it.
struct FaceEdge {
  uint64_t key;
  uint32_t face;
  uint8_t forward;  // the face walks it from the lower index to the higher
  uint8_t slot;     // the edge starts at corner `slot` of the face
};
// The faces' edges grouped by edge, as the stages below build them, handed from one to the
// next: a stage takes the list when it is `current` (of the faces as they are) instead of
// building it again, and leaves it current when it changed no face. A caller that changes the
// faces in between clears `current`.
struct EdgeList {
  SeamVector<FaceEdge> edges;
  bool current = false;
};

struct ManifoldSplit {
  uint32_t edges = 0;     // edges with more than two faces, taken apart
  uint32_t vertices = 0;  // vertices whose fans were given vertices of their own
};
// Edges with more than two faces keep, in their turn about the edge, pairs of faces that walk
// it opposite ways with the solid side between them, those that continue a surface best first
// (the wedge between them nearest a half turn); faces left without a partner lose the edge. Then every vertex whose faces fall into
// more than one fan keeps the fan of its lowest face, and each other fan gets a copy of it
// moved a hair towards that fan's ring, so that the pieces no longer touch.
ManifoldSplit split_non_manifold(SolidMesh& m, EdgeList* edges = nullptr);

struct OutwardTurn {
  uint32_t facesTurned = 0;
  uint32_t conflicts = 0;  // shared edges still walked the same way
};
// Coherent winding across two-face edges (unless `coherent` is false: the caller knows the
// winding agrees already), then each closed shell turned to a positive volume. With `nesting`,
// a shell inside an odd number of others is a cavity and turned negative instead; that needs
// shells that do not cross each other, so the chain asks for it once the self-intersections
// are gone.
OutwardTurn orient_outward(SolidMesh& m, bool nesting, bool coherent = true, EdgeList* edges = nullptr);

// The boundary loops: vertices in the direction of the faces' boundary edges, split where a
// vertex is passed twice.
std::vector<std::vector<uint32_t>> boundary_loops_of(const SolidMesh& m);

// A boundary loop's centre (mean of its vertices), area vector (twice the area, along the
// normal of a face wound the loop's way, so against the faces that would close it) and mean
// distance from the centre.
struct LoopShape {
  D3 centre, area;
  double radius;
};
LoopShape loop_shape(const SolidMesh& m, const std::vector<uint32_t>& loop);

// The faces joining two boundary loops that face each other and run opposite ways, wound as
// the faces along them: each step goes on along the loop whose next vertex is nearer the
// other's current one.
SeamVector<Face> strip_between(const SolidMesh& m, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

// Pairs of loops of different shells that face each other (near, and running opposite ways,
// as the rims of a part cut off where it entered another and of the hole it entered by) are
// joined by a strip of faces, so the two shells become one surface. Returns the strips made.
uint32_t bridge_facing_loops(SolidMesh& m);

// Removes closed shells that lie inside another solid without being a cavity of it (wound
// positive where a cavity would be negative): what is left of a part inside another once
// their crossing is cut out, or a solid inside a solid, which adds nothing to it. The
// self-intersection stage runs it after each round. Returns the faces removed.
uint32_t remove_enclosed_shells(SolidMesh& m);

struct HoleFill {
  uint32_t holes = 0, facesAdded = 0, verticesAdded = 0;
};
// Closes every boundary loop: least-area triangulation (a fan round a centre for very long
// loops), then the patch refined until its edges are as long as the rim's, and faired. With
// `tubes`, pairs of rims left where a tube was cut right through are joined by a tube first
// (the holes of a damaged surface; not the openings cut round crossings, which are capped).
HoleFill fill_solid_holes(SolidMesh& m, bool tubes = false);

// Removes shells that enclose no volume (sheets folded flat, double-sided faces) and faces of
// shells that are still open after hole filling. Returns the faces removed.
uint32_t remove_flat_shells(SolidMesh& m, EdgeList* edges = nullptr);

struct IntersectionRepair {
  uint32_t rounds = 0;
  uint32_t facesRebuilt = 0;  // faces cut, or removed and filled over
  uint32_t facesCut = 0;      // of those, faces cut along their crossings
  uint32_t pairsLeft = 0;
};
// Finds the intersecting face pairs and cuts them exactly, keeping the faces that bound the
// union; then, for what is left, removes the faces and a ring around them (wider each round),
// takes apart what that leaves non-manifold and fills the holes; up to `maxRounds`. When the
// cut result does not end solid, or is smaller than the largest piece it was made of, the cut
// is undone and the second way alone taken; where the cut found parts turned inside out, the
// closed result of the two that keeps more volume is. With `workers` above 1 the two ways
// tried run side by side; the result is the same either way.
IntersectionRepair remove_self_intersections(SolidMesh& m, uint32_t maxRounds, uint32_t workers = 2);

// Drops vertices no face uses, keeping the order of the rest. Returns how many went.
uint32_t remove_unused_solid_vertices(SolidMesh& m);

}  // namespace tv
