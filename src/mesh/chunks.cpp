// Chunk detection. The incidence list is a counting sort of the face corners by vertex (one
// count and one scatter pass, each vertex's faces in ascending order). The chunks are the
// classes of a union-find over the vertices, every face joining its three corners; numbering
// the classes in the order of their lowest face gives the ids a flood fill from each lowest
// unreached face gives.
#include "mesh/chunks.h"

#include "core/memory.h"
#include "core/parallel.h"
#include "core/prefetch.h"
#include "mesh/dead_faces.h"
#include "mesh/range_partition.h"
#include "mesh/unused_vertices.h"

namespace tv {
namespace {

// The root of v's class, halving the path on the way. Parents only ever point lower.
inline uint32_t find_root(uint32_t* parent, uint32_t v) {
  while (parent[v] != v) {
    parent[v] = parent[parent[v]];
    v = parent[v];
  }
  return v;
}

// The lower root becomes the root of both, so a class's root is its lowest vertex.
inline void join(uint32_t* parent, uint32_t a, uint32_t b) {
  a = find_root(parent, a);
  b = find_root(parent, b);
  if (a < b)
    parent[b] = a;
  else if (b < a)
    parent[a] = b;
}

// Ids in the order of each class's lowest face; from the 65,535th chunk on every new chunk
// shares the last id. `label` holds vertexCount zeroed entries.
uint32_t number_chunks(const Face* faces, uint32_t nf, uint32_t nv, uint32_t* parent, uint32_t* label, uint16_t* ids) {
  // A parent is never above its child, so in ascending order every vertex's parent already
  // points at its root: one pass leaves each vertex pointing at its root.
  for (uint32_t v = 0; v < nv; ++v) parent[v] = parent[parent[v]];
  uint32_t chunks = 0;
  for (uint32_t f = 0; f < nf; ++f) {
    if (f + kFetchAhead < nf) __builtin_prefetch(parent + faces[f + kFetchAhead].a);
    const uint32_t root = parent[faces[f].a];
    if (!label[root]) {
      if (chunks < kMaxChunkId) ++chunks;
      label[root] = chunks;
    }
    ids[f] = uint16_t(label[root]);
  }
  return chunks;
}

}  // namespace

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
  MessageGuard clearMessage(rep);
  release_incidence_list(s);
  if (form == ChunkForm::Full) {
    release_block(s.faceChunkIds);
    s.faceChunkIds = nullptr;
    s.chunkCount = 0;
  }

  const uint32_t nf = s.faceCount, nv = s.vertexCount;
  ScratchScope scratch;
  uint32_t* facesOf = scratch.array<uint32_t>(size_t(nf) * 3, 64);
  // start[v] .. start[v + 1] are v's entries once the scatter has run; two more entries
  // hold the counts while it is built.
  uint32_t* start = facesOf ? scratch.array<uint32_t>(size_t(nv) + 2, 16) : nullptr;
  uint16_t* ids = nullptr;
  uint32_t* parent = nullptr;
  uint32_t* label = nullptr;
  bool ok = start != nullptr;
  if (ok && form == ChunkForm::Full) {
    ids = scratch.array<uint16_t>(size_t(nf), 20);
    parent = ids ? scratch.array<uint32_t>(size_t(nv), 16) : nullptr;
    label = parent ? scratch.array<uint32_t>(size_t(nv), 16) : nullptr;
    ok = label != nullptr;
  }
  // Large meshes sort the corners into ranges of their vertex first (range_partition.h).
  const uint32_t parts = mesh_parts(nf);
  uint64_t* corners = ok && parts > 1 ? scratch.array<uint64_t>(size_t(nf) * 3, 64) : nullptr;
  if (!ok || (parts > 1 && !corners)) {
    report_memory_fail(rep);
    return false;
  }

  const Face* faces = s.faces;
  for (uint32_t f = 0; f < nf; ++f) {
    const Face& fc = faces[f];
    // A store that breaks the index rule gets no ids and no list rather than writes
    // outside the tables.
    if (fc.a >= nv || fc.b >= nv || fc.c >= nv) return false;
  }
  // On large meshes each worker lists the corners of whole ranges of vertices, taken part by
  // part in face order, so each vertex's faces still come in ascending order.
  auto build_list = [&] {
    if (parts == 1) {
      for (uint32_t f = 0; f < nf; ++f) {
        if (f + kFetchAhead < nf) prefetch_corners(start, faces[f + kFetchAhead], 2);
        ++start[faces[f].a + 2];
        ++start[faces[f].b + 2];
        ++start[faces[f].c + 2];
      }
      for (uint32_t v = 2; v <= nv + 1; ++v) start[v] += start[v - 1];
      for (uint32_t f = 0; f < nf; ++f) {
        if (f + kFetchAhead < nf) prefetch_corners(start, faces[f + kFetchAhead], 1);
        facesOf[start[faces[f].a + 1]++] = f;
        facesOf[start[faces[f].b + 1]++] = f;
        facesOf[start[faces[f].c + 1]++] = f;
      }
      return;
    }
    RangePartition rp;
    partition_by_range(
        nf, nv, corners,
        [faces](uint32_t f, auto emit) {
          emit(faces[f].a, f);
          emit(faces[f].b, f);
          emit(faces[f].c, f);
        },
        rp);
    parallel_for(parts, [&](uint32_t k) {
      for (uint32_t r = rp.firstRange[k]; r < rp.firstRange[k + 1]; ++r)
        scatter_range(rp, r, nv, corners, start, [&](uint64_t corner, uint32_t at) { facesOf[at] = uint32_t(corner); });
    });
    start[nv + 1] = rp.begin[rp.ranges];  // as the one-pass count leaves it
  };
  auto find_chunks = [&] {
    for (uint32_t v = 0; v < nv; ++v) parent[v] = v;
    for (uint32_t f = 0; f < nf; ++f) {
      if (f + kFetchAhead < nf) prefetch_corners(parent, faces[f + kFetchAhead]);
      join(parent, faces[f].a, faces[f].b);
      join(parent, faces[f].a, faces[f].c);
    }
    s.chunkCount = number_chunks(faces, nf, nv, parent, label, ids);
  };
  // The joins read only the faces and write only their own tables, so on large meshes they run
  // on a thread of their own while the list is built.
  if (form == ChunkForm::Full && parts > 1) {
    parallel_for(2, [&](uint32_t k) { k == 0 ? build_list() : find_chunks(); });
  } else {
    build_list();
    if (form == ChunkForm::Full) find_chunks();
  }
  rep.show_message("Chunks detecting - second stage ..");
  if (form == ChunkForm::Full) s.faceChunkIds = scratch.keep(ids);
  if (keep) {
    s.incidenceStart = scratch.keep(start);
    s.incidenceFaces = scratch.keep(facesOf);
  }
  return true;
}

}  // namespace tv
