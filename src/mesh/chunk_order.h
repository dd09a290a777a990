// Chunk sorting (faces grouped by chunk id, with chunkRanges) and chunk optimisation
// (vertices renumbered chunk by chunk).
#pragma once
#include "core/mesh_store.h"

namespace tv {

// Removes dead faces, then reorders faces, faceNormals and faceChunkIds by ascending chunk id
// (the record sort's order within a chunk) and, when chunkCount > 1, builds chunkRanges with
// every chunk's face count and first face. Needs faceChunkIds; without them only the dead
// faces go. Returns false after a "Memory fail." (the faces then keep their order).
bool sort_chunks(MeshStore& store);

// Needs faces sorted by chunk and chunkRanges. Gives the vertices of chunk 1 the numbers 0 ..
// U1 - 1 in the order of their old numbers, chunk 2 the next ones, and so on, moving
// positions and vertex normals with them; drops vertices used by no chunk; sets each range's
// vertex count and first vertex; swaps the last two corners of any face whose corners wind
// against its stored normal on all three axes. Shows "Optimize chunks..". Returns false
// when nothing was done (one chunk, unsorted ids, "Memory fail.").
bool optimize_chunks(MeshStore& store);

}  // namespace tv
