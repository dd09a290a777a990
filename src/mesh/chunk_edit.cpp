// Delete, invert and mirror one chunk.
#include "mesh/chunk_edit.h"

#include <algorithm>

#include "core/memory.h"
#include "mesh/record_sort.h"

namespace tv {

void delete_chunk(MeshStore& s, uint32_t id) {
  if (!s.faceChunkIds) return;
  for (uint32_t f = 0; f < s.faceCount; ++f)
    if (s.faceChunkIds[f] == uint16_t(id)) s.faces[f] = {0, 0, 0};
}

void invert_chunk(MeshStore& s, uint32_t id) {
  if (!s.faceChunkIds) return;
  for (uint32_t f = 0; f < s.faceCount; ++f)
    if (s.faceChunkIds[f] == uint16_t(id)) std::swap(s.faces[f].a, s.faces[f].b);
}

namespace {

// The faces of chunk `id`: the first one and how many follow it (the faces are sorted by
// chunk, so they are the chunk's faces counted from its first one); 0 when it has none.
uint32_t chunk_faces(const MeshStore& s, uint32_t id, uint32_t& first) {
  uint32_t count = 0;
  for (uint32_t f = 0; f < s.faceCount; ++f)
    if (s.faceChunkIds[f] == uint16_t(id)) {
      if (count == 0) first = f;
      ++count;
    }
  return first + count > s.faceCount ? s.faceCount - first : count;
}

}  // namespace

bool mirror_chunk(MeshStore& s, uint32_t id, const Mat3& rotationMatrix, float halfWidth, float halfHeight) {
  Reporter& rep = *s.reporter;
  if (!s.faceChunkIds || !s.screenVertices || !s.vertices || !s.faces) return false;
  const uint32_t nf = s.faceCount, nv = s.vertexCount;
  uint32_t first = 0;
  const uint32_t L = chunk_faces(s, id, first);
  if (L == 0) return false;

  // The chunk's vertices, sorted, each once.
  ScratchScope scratch;
  uint32_t* list = scratch.array<uint32_t>(size_t(L) * 3, 64);
  uint32_t* sortScratch = list ? scratch.array<uint32_t>(size_t(L) * 3, 64) : nullptr;
  if (!sortScratch) {
    report_memory_fail(rep);
    return false;
  }
  for (uint32_t i = 0; i < L; ++i)
    for (int k = 0; k < 3; ++k) list[3 * i + k] = s.faces[first + i][k];
  record_sort(list, sortScratch, 3 * L);
  const uint32_t U = uint32_t(std::unique(list, list + 3 * L) - list);

  // Every vertex back in view space (uncentred), then the mirrored copies of the chunk's.
  const uint32_t newVertices = nv + U, newFaces = nf + L;
  const uint32_t vCap = capacity_for(newVertices), fCap = capacity_for(newFaces);
  Vec3* pos = scratch.array<Vec3>(size_t(vCap), kVerticesSlack);
  Face* faces = pos ? scratch.array<Face>(size_t(fCap), kFacesSlack) : nullptr;
  if (!faces) {
    report_memory_fail(rep);
    return false;
  }
  for (uint32_t i = 0; i < nv; ++i) {
    const Vec3& p = s.screenVertices[i];
    pos[i] = {p.x - halfWidth, p.y - halfHeight, p.z};
  }
  for (uint32_t p = 0; p < U; ++p) {
    const Vec3& q = pos[list[p]];
    pos[nv + p] = {-q.x, q.y, q.z};
  }
  std::copy(s.faces, s.faces + nf, faces);
  for (uint32_t i = 0; i < L; ++i) {
    Face f = s.faces[first + i];
    for (int k = 0; k < 3; ++k) f[k] = nv + uint32_t(std::lower_bound(list, list + U, f[k]) - list);
    faces[nf + i] = f;
  }
  transform_points(mat3_inverse(rotationMatrix), pos, pos, newVertices);

  install_base_arrays(s, scratch.keep(pos), vCap, newVertices, scratch.keep(faces), fCap, newFaces);
  // The chunk ids and ranges describe the old face list only.
  release_block(s.faceChunkIds);
  release_block(s.chunkRanges);
  s.faceChunkIds = nullptr;
  s.chunkRanges = nullptr;
  s.chunkCount = 0;
  return true;
}

}  // namespace tv
