// Displacement of the vertices along their normals by the texture image.
#pragma once
#include <cstdint>

#include "core/mesh_store.h"

namespace tv {

// Moves every vertex i along vertexNormals[i] by (blue + green + red of its texel) times the
// reciprocal estimate of `factor`, except where the texel's colour is `targetColour` and, with
// `facingOnly`, where viewVertexNormals[i].z is not negative. The texel of (u, v) is texture
// entry (u + 512 v) modulo 2^18, the one the renderer draws at that vertex, so coordinates
// outside 0..511 read inside the image. Normals are those from before the pass. Shows "Making
// displacement .."; needs vertexNormals, texelCoords and (with facingOnly) viewVertexNormals.
void make_displacement(MeshStore& store, const uint32_t* texture, uint32_t targetColour, uint32_t factor,
                       bool facingOnly);

}  // namespace tv
