// The chunk id file of "save obj.": one little-endian u16 chunk id per face, no header.
#pragma once
#include <string>

#include "core/mesh_store.h"

namespace tv {

// Writes the 2 * faceCount bytes of faceChunkIds to `path` (through a temporary file). Writes
// nothing and returns false while the chunk ids are absent; an older file stays as it was, and
// `why` (when given) holds the reason of a failed write.
bool write_chunk_file(const MeshStore& store, const std::string& path, std::string* why = nullptr);

}  // namespace tv
