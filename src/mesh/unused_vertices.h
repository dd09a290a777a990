// Unused vertex removal: drops every vertex that no face uses and renumbers the rest,
// keeping their order.
#pragma once
#include <cstdint>

#include "core/mesh_store.h"
#include "core/reporter.h"

namespace tv {

// Works on any face and vertex arrays: compacts `vertices` in place, rewrites the indices of
// `faces` in place and returns the new vertex count (0 for an empty face list). Every face
// index must be below vertexCount; if one is not, nothing changes and vertexCount is
// returned. Shows "Remove unused vertices .." and clears the strip afterwards; on "Memory
// fail." nothing changes and vertexCount is returned.
uint32_t remove_unused_vertices(Face* faces, Vec3* vertices, uint32_t faceCount, uint32_t vertexCount,
                                Reporter& reporter);

// The same with a caller's work table of at least vertexCount u32 entries, so that an
// operation can hold every block it needs before it changes anything. Allocates nothing.
uint32_t remove_unused_vertices(Face* faces, Vec3* vertices, uint32_t faceCount, uint32_t vertexCount,
                                Reporter& reporter, uint32_t* table);

// The same on the store's faces and vertices; stores the new count in vertexCount and
// returns it. Other per-vertex arrays are left stale until the next refresh.
uint32_t remove_unused_vertices(MeshStore& store);

}  // namespace tv
