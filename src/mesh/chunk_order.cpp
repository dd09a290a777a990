// Chunk sorting and chunk optimisation.
#include "mesh/chunk_order.h"

#include <cmath>
#include <cstring>

#include "core/math.h"
#include "core/memory.h"
#include "core/parallel.h"
#include "core/prefetch.h"
#include "mesh/dead_faces.h"
#include "mesh/record_sort.h"

namespace tv {
bool sort_chunks(MeshStore& s) {
  Reporter& rep = *s.reporter;
  remove_dead_faces(s);
  release_block(s.chunkRanges);
  s.chunkRanges = nullptr;
  // No face, nothing to order (and no block to copy from).
  if (!s.faceChunkIds || s.faceCount == 0 || !s.faces) return true;

  const uint32_t nf = s.faceCount;
  ScratchScope scratch;
  KeyedRecord* rec = scratch.array<KeyedRecord>(size_t(nf), 64);
  KeyedRecord* sortScratch = rec ? scratch.array<KeyedRecord>(size_t(nf), 64) : nullptr;
  void* copy = sortScratch ? scratch.track(alloc_block(size_t(nf) * 12 + 64)) : nullptr;
  ChunkRange* ranges = nullptr;
  if (copy && s.chunkCount > 1) ranges = scratch.array<ChunkRange>(size_t(s.chunkCount), 200);
  if (!copy || (s.chunkCount > 1 && !ranges)) {
    report_memory_fail(rep);
    return false;
  }
  // Every step below but the sort writes each place from fixed sources, so large meshes run
  // them in parts at once.
  const uint32_t parts = mesh_parts(nf);
  auto each = [parts, nf](auto&& step) {
    parallel_for(parts, [&](uint32_t k) {
      const Slice s = part_slice(parts, nf, k);
      step(s.begin, s.end);
    });
  };
  each([&](uint32_t b, uint32_t e) {
    for (uint32_t f = b; f < e; ++f) rec[f] = {s.faceChunkIds[f], f};
  });
  record_sort(rec, sortScratch, nf);

  Face* faceCopy = static_cast<Face*>(copy);
  each([&](uint32_t b, uint32_t e) { std::memcpy(faceCopy + b, s.faces + b, size_t(e - b) * 12); });
  each([&](uint32_t b, uint32_t e) {
    for (uint32_t i = b; i < e; ++i) {
      if (i + kFetchAhead < e) __builtin_prefetch(faceCopy + rec[i + kFetchAhead].value);
      s.faces[i] = faceCopy[rec[i].value];
    }
  });
  if (s.faceNormals) {
    Vec3* normalCopy = static_cast<Vec3*>(copy);
    each([&](uint32_t b, uint32_t e) { std::memcpy(normalCopy + b, s.faceNormals + b, size_t(e - b) * 12); });
    each([&](uint32_t b, uint32_t e) {
      for (uint32_t i = b; i < e; ++i) {
        if (i + kFetchAhead < e) __builtin_prefetch(normalCopy + rec[i + kFetchAhead].value);
        s.faceNormals[i] = normalCopy[rec[i].value];
      }
    });
  }
  each([&](uint32_t b, uint32_t e) {
    for (uint32_t i = b; i < e; ++i) s.faceChunkIds[i] = uint16_t(rec[i].key);
  });

  if (ranges) {
    for (uint32_t i = 0; i < nf; ++i) {
      const uint32_t id = s.faceChunkIds[i];
      if (id > s.chunkCount) continue;  // no such chunk: ids and count disagree
      if (ranges[id].faceCount == 0) ranges[id].firstFace = i;
      ++ranges[id].faceCount;
    }
    s.chunkRanges = scratch.keep(ranges);
  }
  return true;
}

namespace {

// "Winds against its stored normal on all three axes": every component of the corner
// normal has the other sign bit than the stored one.
bool against_on_all_axes(const Vec3& a, const Vec3& b) {
  // Zeros count by their sign bit, so (0, 0, 1) and (0, 0, -1) differ on z alone and give false.
  return std::signbit(a.x) != std::signbit(b.x) && std::signbit(a.y) != std::signbit(b.y) &&
         std::signbit(a.z) != std::signbit(b.z);
}

}  // namespace

bool optimize_chunks(MeshStore& s) {
  Reporter& rep = *s.reporter;
  rep.show_message("Optimize chunks..");
  MessageGuard clearMessage(rep);
  const uint32_t nf = s.faceCount, nv = s.vertexCount, chunks = s.chunkCount;
  if (chunks <= 1 || !s.faceChunkIds || !s.chunkRanges || !s.faceNormals || !s.vertexNormals) return false;
  // The chunks must be in one run each, in id order; ids and count must agree.
  for (uint32_t i = 0; i < nf; ++i) {
    const uint32_t id = s.faceChunkIds[i];
    if (id == 0 || id > chunks || (i > 0 && id < s.faceChunkIds[i - 1])) return false;
  }

  // Each chunk's first face and length: its run of equal ids.
  uint32_t longest = 0;
  for (uint32_t i = 0; i < nf;) {
    uint32_t e = i + 1;
    while (e < nf && s.faceChunkIds[e] == s.faceChunkIds[i]) ++e;
    if (e - i > longest) longest = e - i;
    i = e;
  }

  ScratchScope scratch;
  // A vertex in two chunks means the ids are older than the faces: renumbering would need
  // more room than the per-vertex arrays have, so nothing is done then.
  {
    ScratchScope stampScope;
    uint32_t* stamp = stampScope.array<uint32_t>(size_t(nv), 16);
    if (!stamp) {
      report_memory_fail(rep);
      return false;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < nf; ++i)
      for (int k = 0; k < 3; ++k) {
        uint32_t& t = stamp[s.faces[i][k]];
        if (t != s.faceChunkIds[i]) {
          t = s.faceChunkIds[i];
          ++total;
        }
      }
    if (total > nv) return false;
  }

  const uint32_t vCap = s.vertexCapacity, dvCap = s.derivedVertexCapacity;
  Vec3* positions = scratch.array<Vec3>(size_t(vCap), kVerticesSlack);
  Vec3* vnormals = positions ? scratch.array<Vec3>(size_t(dvCap), kVectorArraySlack) : nullptr;
  Vec3* fnormals = vnormals ? scratch.array<Vec3>(size_t(s.derivedFaceCapacity), kVectorArraySlack) : nullptr;
  uint32_t* work = fnormals ? scratch.array<uint32_t>((size_t(longest) + 30) * 3) : nullptr;
  uint32_t* workScratch = work ? scratch.array<uint32_t>((size_t(longest) + 30) * 3) : nullptr;
  uint32_t* map = workScratch ? scratch.array<uint32_t>(size_t(nv), 16) : nullptr;
  if (!map) {
    report_memory_fail(rep);
    return false;
  }

  uint32_t base = 0;
  for (uint32_t first = 0; first < nf;) {
    const uint32_t id = s.faceChunkIds[first];
    uint32_t end = first + 1;
    while (end < nf && s.faceChunkIds[end] == id) ++end;
    const uint32_t L = end - first;

    for (uint32_t i = 0; i < L; ++i)
      for (int k = 0; k < 3; ++k) work[3 * i + k] = s.faces[first + i][k];
    record_sort(work, workScratch, 3 * L);
    uint32_t U = 0;
    for (uint32_t p = 0; p < 3 * L; ++p) {
      if (p > 0 && work[p] == work[p - 1]) continue;
      const uint32_t old = work[p];
      map[old] = base + U;
      positions[base + U] = s.vertices[old];
      vnormals[base + U] = s.vertexNormals[old];
      ++U;
    }
    for (uint32_t f = first; f < end; ++f) {
      Face& fc = s.faces[f];
      fc = {map[fc.a], map[fc.b], map[fc.c]};
      fnormals[f] = s.faceNormals[f];
      const Vec3& a = positions[fc.a];
      const Vec3 n = vec3_cross(vec3_sub(positions[fc.b], a), vec3_sub(positions[fc.c], a));
      if (against_on_all_axes(n, fnormals[f])) {
        const uint32_t t = fc.b;
        fc.b = fc.c;
        fc.c = t;
      }
    }
    if (id <= chunks) {
      s.chunkRanges[id].vertexCount = U;
      s.chunkRanges[id].firstVertex = base;
    }
    base += U;
    first = end;
  }
  release_block(s.vertices);
  release_block(s.vertexNormals);
  release_block(s.faceNormals);
  s.vertices = scratch.keep(positions);
  s.vertexNormals = scratch.keep(vnormals);
  s.faceNormals = scratch.keep(fnormals);
  s.vertexCount = base;
  return true;
}

}  // namespace tv
