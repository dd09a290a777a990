// Self-intersection removal by cutting, the make-solid stage that keeps the most of a surface:
// crossing faces are split along their common segments, the surfaces joined along those
// curves, and what lies inside the union removed, so overlapping shells become one.
#pragma once
#include <cstdint>
#include <utility>

#include "core/parallel.h"
#include "mesh/solid_mesh.h"

namespace tv {

struct CutRepair {
  uint32_t pairs = 0;         // crossing face pairs found
  uint32_t facesCut = 0;      // faces replaced by their pieces
  uint32_t facesDropped = 0;  // faces and pieces inside the union, removed
  uint32_t verticesMoved = 0; // corners that touched another face, moved off it
  uint32_t flatPatchesPushed = 0;  // patches of faces overlapping another shell's in one
                                   // plane, pushed out of their solid first
  uint32_t insideOut = 0;      // patches dropped with a negative winding number in front:
                               // parts of the surface turned through itself
  // The crossing pairs of the mesh as it was given (for the caller's next step).
  SeamVector<std::pair<uint32_t, uint32_t>> pairsFound;
};

// Rounds of moving touching corners off before the cut takes the touching pairs as they are.
constexpr int kTouchingRounds = 8;

// Cuts every group of crossing faces that can be cut exactly (see solid_cut.cpp for the
// groups it leaves). Faces of two shells overlapping in one plane (within 1e-6 of the size)
// are first pushed apart: the flat patch of one is moved out of its solid by 1e-5 to 2e-5 of
// the size, so that the overlap lies inside the other solid. Corners that only touch another
// face (on its plane) are moved a hair (2e-6 of the size) into their own solid, so that faces
// cross or part; then it keeps the pieces that bound the union and appends the new crossing
// points to the vertices. Faces of other regions keep their order and corners; the pieces go
// to the end. The result is not checked here: the caller verifies it. Throws std::bad_alloc
// when memory cannot be had. The crossing searches and the judging of pieces run on up to
// `parts` threads; the result is the same for any count.
CutRepair cut_self_intersections(SolidMesh& m, uint32_t parts = kRunnerParts);

}  // namespace tv
