// Triangulation: faces split one into four at the midpoints of their sides, all of them, those
// inside the target area, those facing the viewer, or (inner-vertex form) those at inside
// vertices that have a collided edge as a side.
#pragma once
#include <cstdint>

#include "core/math.h"
#include "core/mesh_store.h"

namespace tv {

enum class TriangulationForm { Plain, InnerVertex };

// What the selection tests read from the last frame drawn.
struct TriangulationView {
  Mat3 viewMatrix{};                  // object space to view space
  float halfWidth = 0, halfHeight = 0;  // added to x and y to make screen positions
  float targetMin[2] = {0, 0}, targetMax[2] = {0, 0};
  bool targetOnly = false;  // "Tes Wh/Tar" is "tesA": all three corners inside the target area
  bool facingOnly = false;  // "t&d wh|pos" is "posi": viewFaceNormals[f].z < 0
};

// New arrays from triangulation, not installed; empty (nullptr) when none were made.
struct TriangulatedMesh {
  Vec3* vertices = nullptr;
  Face* faces = nullptr;
  uint32_t vertexCount = 0, faceCount = 0;
  uint32_t vertexCapacity = 0, faceCapacity = 0;  // elements the blocks hold
};

// Builds the new vertex array (the old vertices, then the midpoint of edge e as vertex
// vertexCount + e, for every edge) and the new face array (the old faces, each split face
// replaced in place by its corner triangle at a and the other three appended), all keeping the
// winding of their face. Positions go through the view and back, as the selection tests work
// on screen positions. Needs current edges; the inner-vertex form also both result sets. The
// store is not touched. On "Memory fail." (shown through store.reporter) nothing is returned.
// Blocks are sized like the store's own, so they can be installed as they are.
TriangulatedMesh triangulate(const MeshStore& store, const TriangulationView& view, TriangulationForm form);

}  // namespace tv
