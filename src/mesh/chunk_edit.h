// The chunk commands of the pointer: delete, invert and mirror the chunk with a given id.
// Each leaves the mesh for the dead face removal, unused vertex removal and full refresh
// that follow.
#pragma once
#include <cstdint>

#include "core/math.h"
#include "core/mesh_store.h"

namespace tv {

// Every face of the chunk becomes (0, 0, 0), a dead face. Needs faceChunkIds.
void delete_chunk(MeshStore& store, uint32_t id);

// Every face of the chunk has its first two corners swapped.
void invert_chunk(MeshStore& store, uint32_t id);

// Adds a copy of the chunk reflected across the vertical line through the centre of the view,
// as seen in the last frame: every position becomes screenVertices - (halfWidth, halfHeight,
// 0), the copy's new vertices have x negated, and all positions are taken back through the
// inverse of rotationMatrix (object space enlarged by the zoom; the refresh fits it again).
// Needs faceChunkIds (faces sorted by chunk) and screenVertices; releases the chunk ids and
// ranges, which no longer describe the faces. Returns false when nothing changed.
bool mirror_chunk(MeshStore& store, uint32_t id, const Mat3& rotationMatrix, float halfWidth, float halfHeight);

}  // namespace tv
