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

bool mirror_chunk(MeshStore& s, uint32_t id, const Mat3& rotationMatrix, float halfWidth, float halfHeight) {
  Reporter& rep = *s.reporter;
  if (!s.faceChunkIds || !s.screenVertices || !s.vertices || !s.faces) return false;
  const uint32_t nf = s.faceCount, nv = s.vertexCount;
  uint32_t L = 0, first = 0;
  for (uint32_t f = 0; f < nf; ++f)
    if (s.faceChunkIds[f] == uint16_t(id)) {
      if (L == 0) first = f;
      ++L;
    }
  if (L == 0) return false;
  // The faces are sorted by chunk, so the chunk is the L faces from its first one.
  if (first + L > nf) L = nf - first;

  uint32_t* list = alloc_array<uint32_t>(size_t(L) * 3, 64);
  uint32_t* scratch = list ? alloc_array<uint32_t>(size_t(L) * 3, 64) : nullptr;
  if (!scratch) {
    release_block(list);
    report_memory_fail(rep);
    return false;
  }
  for (uint32_t i = 0; i < L; ++i)
    for (int k = 0; k < 3; ++k) list[3 * i + k] = s.faces[first + i][k];
  record_sort(list, scratch, 3 * L);
  release_block(scratch);
  const uint32_t U = uint32_t(std::unique(list, list + 3 * L) - list);

  const uint32_t newVertices = nv + U, newFaces = nf + L;
  const uint32_t vCap = capacity_for(newVertices), fCap = capacity_for(newFaces);
  Vec3* pos = alloc_array<Vec3>(size_t(vCap), 40);
  Face* faces = pos ? alloc_array<Face>(size_t(fCap), 65536) : nullptr;
  if (!faces) {
    release_block(pos);
    release_block(list);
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
  release_block(list);
  transform_points(mat3_inverse(rotationMatrix), pos, pos, newVertices);

  install_base_arrays(s, pos, vCap, newVertices, faces, fCap, newFaces);
  // The chunk ids and ranges describe the old face list only.
  release_block(s.faceChunkIds);
  release_block(s.chunkRanges);
  s.faceChunkIds = nullptr;
  s.chunkRanges = nullptr;
  s.chunkCount = 0;
  return true;
}

}  // namespace tv
