// Simplification: fewer faces by edge collapses that keep the surface within an error bound,
// the borders where they are, and a closed, manifold mesh closed and manifold.
#pragma once
#include <cstdint>
#include <vector>

#include "core/mesh_store.h"
#include "core/progress.h"

namespace tv {

struct SimplifyOptions {
  double ratio = 0.5;         // the share of the faces to keep, 0..1
  double targetError = -1;    // the largest error allowed, over the bounding-box diagonal; < 0: none
  // Keep every remaining vertex exactly where it was (meshoptimizer's collapser), instead of
  // placing each collapsed vertex where the error is least: larger errors, but positions and
  // what hangs on them stay exact.
  bool keepVertices = false;
};

// New arrays from simplification. Every vertex is one of the input's, unmoved or moved to where
// the faces it stands for are nearest: `source[i]` names the input vertex that vertex i comes
// from, so per-vertex data (texture coordinates, colours) carries over by source[i].
struct SimplifiedMesh {
  std::vector<Vec3> vertices;
  std::vector<Face> faces;
  std::vector<uint32_t> source;
  double error = 0;     // the error reached, over the bounding-box diagonal
  bool changed = false; // false: the input could not be simplified (or lose a face) without a new defect
  uint32_t retries = 0; // collapses taken back because they would have opened or pinched the mesh
};

// Simplifies faces over vertices (faces with a repeated corner or an index not below nv are
// left out) to about ratio x nf faces, fewer where no collapse is left within the error bound.
// Boundary edges, edges of more than two faces and vertices where fans meet stay as they are.
// A result with more boundary edges, non-manifold edges or non-manifold vertices than the
// input is not taken: the vertex-keeping collapser is tried instead, keeping more faces each
// try, and when even that fails, `changed` is false and the faces are those of the input.
SimplifiedMesh simplify(const Vec3* vertices, uint32_t nv, const Face* faces, uint32_t nf,
                        const SimplifyOptions& options);

struct Simplifying {
  uint32_t facesBefore = 0, facesAfter = 0;
  uint32_t verticesBefore = 0, verticesAfter = 0;
  double error = 0;            // over the bounding-box diagonal
  bool changed = false;
  bool memoryFailed = false;   // nothing was changed
  bool cancelled = false;      // the progress asked for the stop: nothing was changed
};

// Simplifies the store's mesh and installs the new vertices and faces (derived arrays are left
// for the caller's refresh). Shows "Simplify ..". On a failed allocation shows "Memory fail."
// and changes nothing.
Simplifying simplify_mesh(MeshStore& store, const SimplifyOptions& options);
// The same, telling `progress` before and after the collapses; a stop asked for leaves the
// object as it was (`cancelled`).
Simplifying simplify_mesh(MeshStore& store, const SimplifyOptions& options, Progress& progress);

}  // namespace tv
