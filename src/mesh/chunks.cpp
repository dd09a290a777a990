// Chunk detection. The incidence list is a counting sort of the face corners by vertex (one
// count and one scatter pass, each vertex's faces in ascending order). The chunks are the
// classes of a union-find over the vertices, every face joining its three corners; numbering
// the classes in the order of their lowest face gives the ids a flood fill from each lowest
// unreached face gives.
#include "mesh/chunks.h"

#include <algorithm>
#include <atomic>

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

// The same on several threads at once. Every parent moves only to a lower ancestor, and a
// root is linked under a lower root only while it still is a root (compare and swap), so
// whatever the interleaving the classes are those of one pass, each with its lowest vertex as
// root and every parent below its child, as number_chunks needs.
inline uint32_t find_root_shared(uint32_t* parent, uint32_t v) {
  for (;;) {
    const uint32_t p = std::atomic_ref<uint32_t>(parent[v]).load(std::memory_order_relaxed);
    if (p == v) return v;
    const uint32_t g = std::atomic_ref<uint32_t>(parent[p]).load(std::memory_order_relaxed);
    if (g != p) std::atomic_ref<uint32_t>(parent[v]).store(g, std::memory_order_relaxed);
    v = g;
  }
}

inline void join_shared(uint32_t* parent, uint32_t a, uint32_t b) {
  for (;;) {
    a = find_root_shared(parent, a);
    b = find_root_shared(parent, b);
    if (a == b) return;
    if (b < a) std::swap(a, b);
    uint32_t root = b;
    if (std::atomic_ref<uint32_t>(parent[b]).compare_exchange_weak(root, a, std::memory_order_relaxed)) return;
  }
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

// start[v + 2] = the number of corners at vertex v, into a zeroed table; false, with the table
// partly counted, when a corner lies beyond the vertices.
bool count_corners(const Face* faces, uint32_t nf, uint32_t nv, uint32_t* start) {
  for (uint32_t f = 0; f < nf; ++f) {
    if (f + kFetchAhead < nf) prefetch_corners(start, faces[f + kFetchAhead], 2);
    const Face& fc = faces[f];
    if (fc.a >= nv || fc.b >= nv || fc.c >= nv) return false;
    ++start[fc.a + 2];
    ++start[fc.b + 2];
    ++start[fc.c + 2];
  }
  return true;
}

// Whether a large mesh is clean: no dead face, no corner beyond the vertices and every vertex
// used, found in one pass over the faces in parts, so that the removals need not each read
// them again when (as after nearly every refresh) they have nothing to do. False when it
// cannot tell (no room for the marks).
bool clean_large_mesh(const MeshStore& s) {
  const uint32_t nf = s.faceCount, nv = s.vertexCount;
  ScratchScope scratch;
  uint8_t* used = scratch.array<uint8_t>(nv, 16);
  if (!used) return false;
  bool dirty[kMeshParts] = {};
  parallel_for(kMeshParts, [&](uint32_t k) {
    const Slice r = part_slice(kMeshParts, nf, k);
    for (uint32_t f = r.begin; f < r.end; ++f) {
      const Face& fc = s.faces[f];
      // A dead face's mark lies beyond the vertices too.
      if (fc.a >= nv || fc.b >= nv || fc.c >= nv || fc.a == fc.b || fc.a == fc.c || fc.b == fc.c) {
        dirty[k] = true;
        return;
      }
      // Every mark stores the same 1, so the order of the stores does not matter.
      for (int i = 0; i < 3; ++i) std::atomic_ref<uint8_t>(used[fc[i]]).store(1, std::memory_order_relaxed);
    }
  });
  for (uint32_t k = 0; k < kMeshParts; ++k)
    if (dirty[k]) return false;
  return std::find(used, used + nv, uint8_t(0)) == used + nv;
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
  const bool clean = mesh_parts(s.faceCount) > 1 && clean_large_mesh(s);
  if (clean)
    rep.show_message("");  // as the dead face removal leaves the strip
  else
    remove_dead_faces(s);
  ScratchScope scratch;
  // start[v] .. start[v + 1] are v's entries once the scatter has run; two more entries
  // hold the counts while it is built. Meshes taken in one part count first: a vertex with
  // no corner is unused, so when every vertex has one (as after nearly every refresh) the
  // removal has nothing to do and is not run; otherwise it runs with the count table as its
  // work table and the corners are counted again.
  uint32_t* start = nullptr;
  bool counted = false;
  if (mesh_parts(s.faceCount) == 1 && s.faceCount > 0) {
    start = scratch.array<uint32_t>(size_t(s.vertexCount) + 2, 16);
    counted = start && count_corners(s.faces, s.faceCount, s.vertexCount, start);
  }
  if (clean) {
    rep.show_message("Remove unused vertices ..");
    rep.show_message("");
  } else if (counted && std::find(start + 2, start + 2 + s.vertexCount, 0u) != start + 2 + s.vertexCount) {
    s.vertexCount = remove_unused_vertices(s.faces, s.vertices, s.faceCount, s.vertexCount, rep, start);
    std::fill_n(start, size_t(s.vertexCount) + 2, 0u);
    count_corners(s.faces, s.faceCount, s.vertexCount, start);
  } else if (counted) {
    rep.show_message("Remove unused vertices ..");
    rep.show_message("");
  } else {
    remove_unused_vertices(s);
  }
  rep.show_message("Chunks detecting - first stage ..");
  MessageGuard clearMessage(rep);
  release_incidence_list(s);
  if (form == ChunkForm::Full) {
    release_block(s.faceChunkIds);
    s.faceChunkIds = nullptr;
    s.chunkCount = 0;
  }

  const uint32_t nf = s.faceCount, nv = s.vertexCount;
  uint32_t* facesOf = scratch.array<uint32_t>(size_t(nf) * 3, 64);
  if (facesOf && !start) start = scratch.array<uint32_t>(size_t(nv) + 2, 16);
  uint16_t* ids = nullptr;
  uint32_t* parent = nullptr;
  uint32_t* label = nullptr;
  bool ok = facesOf && start;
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
  // A store that breaks the index rule gets no ids and no list rather than writes outside
  // the tables. Large meshes are read in parts at once (and not again when found clean).
  bool outside[kMeshParts] = {};
  if (!clean)
    parallel_for(parts, [&](uint32_t k) {
      const Slice r = part_slice(parts, nf, k);
      for (uint32_t f = r.begin; f < r.end && !outside[k]; ++f)
        outside[k] = faces[f].a >= nv || faces[f].b >= nv || faces[f].c >= nv;
    });
  for (uint32_t k = 0; k < parts; ++k)
    if (outside[k]) return false;
  // On large meshes each worker lists the corners of whole ranges of vertices, taken part by
  // part in face order, so each vertex's faces still come in ascending order.
  auto build_list = [&] {
    if (parts == 1) {
      if (!counted) count_corners(faces, nf, nv, start);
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
    if (parts == 1) {
      for (uint32_t f = 0; f < nf; ++f) {
        if (f + kFetchAhead < nf) prefetch_corners(parent, faces[f + kFetchAhead]);
        join(parent, faces[f].a, faces[f].b);
        join(parent, faces[f].a, faces[f].c);
      }
    } else {
      parallel_for(parts, [&](uint32_t k) {
        const Slice r = part_slice(parts, nf, k);
        for (uint32_t f = r.begin; f < r.end; ++f) {
          if (f + kFetchAhead < r.end) prefetch_corners(parent, faces[f + kFetchAhead]);
          join_shared(parent, faces[f].a, faces[f].b);
          join_shared(parent, faces[f].a, faces[f].c);
        }
      });
    }
    s.chunkCount = number_chunks(faces, nf, nv, parent, label, ids);
  };
  build_list();
  if (form == ChunkForm::Full) find_chunks();
  rep.show_message("Chunks detecting - second stage ..");
  if (form == ChunkForm::Full) s.faceChunkIds = scratch.keep(ids);
  if (keep) {
    s.incidenceStart = scratch.keep(start);
    s.incidenceFaces = scratch.keep(facesOf);
  }
  return true;
}

}  // namespace tv
