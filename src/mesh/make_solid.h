// Make solid: one repair that leaves a mesh closed, 2-manifold, consistently and outwardly
// oriented and free of self-intersections, or says exactly what is left. The stages run in
// this order, each preparing what the next relies on:
//  1. welding, so that faces meeting at a point share a vertex and edges can be matched
//     (equal positions; where that leaves most edges open, as in a soup written with noise,
//     within 1e-5 of the size);
//  2. faces with a repeated or non-finite corner, duplicates and collinear slivers, so that
//     every edge count that follows is one of real faces;
//  3. non-manifold edges and vertices taken apart, so that each edge has at most two faces
//     and each vertex one fan (what orientation and hole tracing need);
//  4. coherent, outward orientation, so that hole rims have one direction;
//  5. holes filled, refined and faired;
//  6. shells that enclose nothing (sheets, faces doubled back) removed;
//  7. self-intersections cut along their crossings, the union kept (overlapping shells become
//     one), and what that leaves cut out with a ring and refilled, in rounds;
//  8. orientation again for the new patches, and the exact verdict on the result.
// The object in the store changes only when the result is solid (or when asked to take a
// partial result); a mesh that is solid already, with one vertex per position, is never touched.
#pragma once
#include <cstdint>
#include <string>

#include "core/mesh_store.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "mesh/solid_check.h"

namespace tv {

struct MakeSolidOptions {
  float weldTolerance = 0;        // 0: equal positions (and the noise fallback above)
  uint32_t intersectionRounds = 10;
  bool keepPartial = false;       // install the result even when it is not solid
  // Workers the chain's own split work may keep busy at once (brought into 1 .. kMaxParts);
  // the result is the same for every count.
  uint32_t threads = kRunnerParts;
};

struct MakeSolidReport {
  uint32_t verticesWelded = 0;
  uint32_t facesRemoved = 0;       // unusable, duplicate and sliver faces
  uint32_t nonManifoldEdges = 0;   // taken apart
  uint32_t nonManifoldVertices = 0;  // split
  uint32_t facesTurned = 0;
  uint32_t holesFilled = 0;
  uint32_t facesAdded = 0;
  uint32_t flatFacesRemoved = 0;   // faces of shells without volume
  uint32_t intersectingFacesRebuilt = 0;
  uint32_t facesIn = 0, facesOut = 0;
  bool alreadySolid = false;
  bool changed = false;            // the store's object was replaced
  bool memoryFailed = false;       // nothing was changed
  bool cancelled = false;          // the progress asked for the stop: nothing was changed
  SolidVerdict before, after;      // the exact verdicts of the input and of the result
};

// The working-mesh form of the whole chain (no check of the input, nothing installed).
MakeSolidReport make_solid_mesh(SolidMesh& m, const MakeSolidOptions& options);
// The same, telling `progress` between the stages; a stop asked for ends the chain there
// (`cancelled`, the working mesh half done).
MakeSolidReport make_solid_mesh(SolidMesh& m, const MakeSolidOptions& options, Progress& progress);

// Runs the chain on the store's object. On "Memory fail." (shown through the store's
// reporter) nothing changes. Derived arrays are left for the caller's refresh.
MakeSolidReport make_solid(MeshStore& store, const MakeSolidOptions& options = {});
// The same, telling `progress` between the stages; a stop asked for leaves the object as it
// was (`cancelled`).
MakeSolidReport make_solid(MeshStore& store, const MakeSolidOptions& options, Progress& progress);

// The feedback line, e.g. "make solid: 3 holes filled, 212 faces turned; solid" or
// "not solid: 2 self-intersecting pairs left near (x, y, z)".
std::string make_solid_text(const MakeSolidReport& r);

}  // namespace tv
