// write_chunk_file: the raw dump of faceChunkIds.
#include "files/chunk_file.h"

#include "files/save_file.h"

namespace tv {

bool write_chunk_file(const MeshStore& store, const std::string& path, std::string* why) {
  if (!store.faceChunkIds) return false;
  // The ids are stored little-endian already on the only target (x86-64).
  return write_file_replacing(path, store.faceChunkIds, size_t(store.faceCount) * 2, why);
}

}  // namespace tv
