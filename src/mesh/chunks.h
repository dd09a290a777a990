// Chunk detection: connected pieces of the mesh (faces linked through shared vertices) and
// the vertex-face incidence list.
#pragma once
#include <cstdint>

#include "core/mesh_store.h"

namespace tv {

enum class ChunkForm { Full, ListOnly };

// Ids are 16-bit. The 65,535th chunk and every chunk found after it share the id 65535, so
// chunkCount never exceeds 65535 and every id indexes chunkRanges safely; such a merged id
// holds several separate pieces.
constexpr uint32_t kMaxChunkId = 65535;

// First removes dead faces and unused vertices from the store. Then builds the incidence
// list (incidenceStart / incidenceFaces of the store: the faces of vertex v are
// incidenceFaces[incidenceStart[v] .. incidenceStart[v + 1]), in ascending face order) and, in
// the full form, replaces faceChunkIds and chunkCount: chunk k holds the lowest-numbered
// face not in chunks 1..k-1. With keep clear the list is released again. Returns false after
// a "Memory fail." (then the ids are absent, chunkCount is 0 and there is no list).
bool detect_chunks(MeshStore& store, ChunkForm form, bool keep);

// Releases the incidence list of the store, if any.
void release_incidence_list(MeshStore& store);

}  // namespace tv
