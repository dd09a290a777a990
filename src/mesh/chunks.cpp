// Chunk detection: the incidence list from a record sort of (vertex, face) pairs, then a
// flood fill over a queue of faces read corner by corner.
#include "mesh/chunks.h"

#include "core/memory.h"
#include "mesh/dead_faces.h"
#include "mesh/record_sort.h"
#include "mesh/unused_vertices.h"

namespace tv {

void release_incidence_list(MeshStore& s) {
  release_block(s.incidenceStart);
  release_block(s.incidenceFaces);
  s.incidenceStart = nullptr;
  s.incidenceFaces = nullptr;
}

bool detect_chunks(MeshStore& s, ChunkForm form, bool keep) {
  Reporter& rep = *s.reporter;
  remove_dead_faces(s);
  remove_unused_vertices(s);
  rep.show_message("Chunks detecting - first stage ..");
  release_incidence_list(s);
  if (form == ChunkForm::Full) {
    release_block(s.faceChunkIds);
    s.faceChunkIds = nullptr;
    s.chunkCount = 0;
  }

  const uint32_t nf = s.faceCount, nv = s.vertexCount, n = 3 * nf;
  const size_t count = size_t(nf) * 3, slack = 65536;
  KeyedRecord* rec = alloc_array<KeyedRecord>(count, slack);
  KeyedRecord* scratch = rec ? alloc_array<KeyedRecord>(count, slack) : nullptr;
  uint32_t* start = scratch ? alloc_array<uint32_t>(size_t(nv), 16) : nullptr;
  uint16_t* ids = nullptr;
  uint32_t* queue = nullptr;
  bool ok = start != nullptr;
  if (ok && form == ChunkForm::Full) {
    ids = alloc_array<uint16_t>(size_t(nf), 20);
    queue = ids ? alloc_array<uint32_t>(size_t(nf), 16) : nullptr;
    ok = queue != nullptr;
  }
  if (!ok) {
    release_block(rec);
    release_block(scratch);
    release_block(start);
    release_block(ids);
    report_memory_fail(rep);
    rep.show_message("");
    return false;
  }

  for (uint32_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k) rec[3 * f + k] = {s.faces[f][k], f};
  record_sort(rec, scratch, n);
  rep.show_message("Chunks detecting - second stage ..");

  // start[v] .. start[v + 1] are v's records; the last entry is the record count. Every
  // vertex has records, since the unused ones were removed above.
  for (uint32_t r = 0, v = 0; v <= nv; ++v) {
    while (r < n && rec[r].key < v) ++r;
    start[v] = r;
  }
  // Keep only the face of each record: the list is read by face, in record order. The
  // compaction runs forwards, so no record is overwritten before it is read.
  uint32_t* facesOf = reinterpret_cast<uint32_t*>(rec);
  for (uint32_t r = 0; r < n; ++r) facesOf[r] = rec[r].value;

  if (form == ChunkForm::Full) {
    uint32_t chunks = 0, reached = 0;
    for (uint32_t f = 0; f < nf && reached < nf; ++f) {
      if (ids[f]) continue;
      if (chunks < kMaxChunkId) ++chunks;
      const uint16_t id = uint16_t(chunks);
      uint32_t tail = 0;
      ids[f] = id;
      queue[tail++] = f;
      ++reached;
      for (uint32_t corner = 0; corner < 3 * tail; ++corner) {
        const uint32_t v = s.faces[queue[corner / 3]][corner % 3];
        for (uint32_t r = start[v]; r < start[v + 1]; ++r) {
          const uint32_t g = facesOf[r];
          if (!ids[g]) {
            ids[g] = id;
            queue[tail++] = g;
            ++reached;
          }
        }
      }
    }
    s.faceChunkIds = ids;
    s.chunkCount = chunks;
  }

  release_block(scratch);
  release_block(queue);
  if (keep) {
    s.incidenceStart = start;
    s.incidenceFaces = facesOf;
  } else {
    release_block(start);
    release_block(rec);
  }
  rep.show_message("");
  return true;
}

}  // namespace tv
