// Chunk detection. The incidence list is a counting sort of the face corners by vertex (one
// count and one scatter pass, each vertex's faces in ascending order). The chunks are the
// classes of a union-find over the vertices, every face joining its three corners; numbering
// the classes in the order of their lowest face gives the ids a flood fill from each lowest
// unreached face gives.
#include "mesh/chunks.h"

#include <algorithm>

#include "core/memory.h"
#include "core/parallel.h"
#include "core/prefetch.h"
#include "mesh/dead_faces.h"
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

// The lower root becomes the root of both, so a class's root is its lowest vertex. The first
// corner's root is found once for both joins of a face.
inline void join_face(uint32_t* parent, const Face& f) {
  uint32_t r = find_root(parent, f.a);
  for (const uint32_t v : {f.b, f.c}) {
    const uint32_t o = find_root(parent, v);
    if (o < r) {
      parent[r] = o;
      r = o;
    } else if (r < o) {
      parent[o] = r;
    }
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
// partly counted, when a face is dead or a corner lies beyond the vertices.
bool count_corners(const Face* faces, uint32_t nf, uint32_t nv, uint32_t* start) {
  for (uint32_t f = 0; f < nf; ++f) {
    if (f + kFetchAhead < nf) prefetch_corners(start, faces[f + kFetchAhead], 2);
    const Face& fc = faces[f];
    if (fc.a >= nv || fc.b >= nv || fc.c >= nv || fc.a == fc.b || fc.a == fc.c || fc.b == fc.c) return false;
    ++start[fc.a + 2];
    ++start[fc.b + 2];
    ++start[fc.c + 2];
  }
  return true;
}

// Whether every vertex has a corner, from the counts.
bool every_vertex_used(const uint32_t* start, uint32_t nv) { return std::find(start + 2, start + 2 + nv, 0u) == start + 2 + nv; }

// The tables of one detection: the incidence list (start[v] .. start[v + 1] are v's entries
// of facesOf once it is built; two more entries of start hold the counts while it is), and
// in the full form the ids and the union-find's work tables.
struct ChunkTables {
  uint32_t* start = nullptr;
  uint32_t* facesOf = nullptr;
  uint16_t* ids = nullptr;
  uint32_t* parent = nullptr;
  uint32_t* label = nullptr;
};

// The tables not yet there (start may be); false when one finds no room.
bool allocate_tables(ScratchScope& scratch, uint32_t nf, uint32_t nv, ChunkForm form, ChunkTables& t) {
  t.facesOf = scratch.array<uint32_t>(size_t(nf) * 3, 64);
  if (t.facesOf && !t.start) t.start = scratch.array<uint32_t>(size_t(nv) + 2, 16);
  if (!t.facesOf || !t.start) return false;
  if (form == ChunkForm::Full) {
    t.ids = scratch.array<uint16_t>(size_t(nf), 20);
    t.parent = t.ids ? scratch.array<uint32_t>(size_t(nv), 16) : nullptr;
    t.label = t.parent ? scratch.array<uint32_t>(size_t(nv), 16) : nullptr;
    if (!t.label) return false;
  }
  return true;
}

// The scatter of the counted corners.
void list_counted(const Face* faces, uint32_t nf, uint32_t nv, const ChunkTables& t) {
  uint32_t* start = t.start;
  for (uint32_t v = 2; v <= nv + 1; ++v) start[v] += start[v - 1];
  for (uint32_t f = 0; f < nf; ++f) {
    if (f + kFetchAhead < nf) prefetch_corners(start, faces[f + kFetchAhead], 1);
    t.facesOf[start[faces[f].a + 1]++] = f;
    t.facesOf[start[faces[f].b + 1]++] = f;
    t.facesOf[start[faces[f].c + 1]++] = f;
  }
}

// The union-find and the numbering of its classes into the ids; false, the ids incomplete,
// when a corner lies beyond the vertices.
bool find_chunks(const Face* faces, uint32_t nf, uint32_t nv, const ChunkTables& t, uint32_t& chunks) {
  uint32_t* parent = t.parent;
  for (uint32_t v = 0; v < nv; ++v) parent[v] = v;
  for (uint32_t f = 0; f < nf; ++f) {
    if (f + kFetchAhead < nf) prefetch_corners(parent, faces[f + kFetchAhead]);
    if (faces[f].a >= nv || faces[f].b >= nv || faces[f].c >= nv) return false;
    join_face(parent, faces[f]);
  }
  chunks = number_chunks(faces, nf, nv, parent, t.label, t.ids);
  return true;
}

// Builds the list (counting the corners first unless `counted`) and, in the full form, the
// chunks; a large mesh builds the two at once on two workers, each reading the faces on its
// own. Returns whether the mesh is clean: no dead face, no corner beyond the vertices, every
// vertex used (for counts made before, the caller has read them). The results are complete
// when the faces keep the index rule and are alive.
bool list_and_find(const Face* faces, uint32_t nf, uint32_t nv, ChunkForm form, const ChunkTables& t, bool counted,
                   uint32_t& chunks) {
  bool listed = true, used = true, found = true;
  auto list = [&] {
    if (!counted) {
      listed = count_corners(faces, nf, nv, t.start);
      if (!listed) return;
      used = every_vertex_used(t.start, nv);
    }
    list_counted(faces, nf, nv, t);
  };
  auto find = [&] {
    if (form == ChunkForm::Full) found = find_chunks(faces, nf, nv, t, chunks);
  };
  if (mesh_parts(nf) == 1) {
    list();
    find();
  } else {
    parallel_for(2, [&](uint32_t k) { k == 0 ? list() : find(); });
  }
  return listed && used && found;
}

// Hands the results to the store.
void install(MeshStore& s, ChunkForm form, bool keep, ScratchScope& scratch, const ChunkTables& t, uint32_t chunks) {
  if (form == ChunkForm::Full) {
    s.faceChunkIds = scratch.keep(t.ids);
    s.chunkCount = chunks;
  }
  if (keep) {
    s.incidenceStart = scratch.keep(t.start);
    s.incidenceFaces = scratch.keep(t.facesOf);
  }
}

// Drops the results of the last detection that this one replaces.
void release_results(MeshStore& s, ChunkForm form) {
  release_incidence_list(s);
  if (form == ChunkForm::Full) {
    release_block(s.faceChunkIds);
    s.faceChunkIds = nullptr;
    s.chunkCount = 0;
  }
}

// A large mesh with nothing to remove (as after nearly every refresh) is listed and joined
// straight away: the list's count finds out on the way whether it is clean, so the faces are
// not read once more just for that. False when it is not clean or there is no room; then the
// store holds no results and is otherwise as it was.
bool detect_in_clean_large_mesh(MeshStore& s, ChunkForm form, bool keep) {
  release_results(s, form);
  const uint32_t nf = s.faceCount, nv = s.vertexCount;
  ScratchScope scratch;
  ChunkTables t;
  uint32_t chunks = 0;
  if (!allocate_tables(scratch, nf, nv, form, t) || !list_and_find(s.faces, nf, nv, form, t, false, chunks)) return false;
  // The messages of the removals that had nothing to do, then the detection's own.
  Reporter& rep = *s.reporter;
  rep.show_message("");
  rep.show_message("Remove unused vertices ..");
  rep.show_message("");
  rep.show_message("Chunks detecting - first stage ..");
  rep.show_message("Chunks detecting - second stage ..");
  rep.show_message("");
  install(s, form, keep, scratch, t, chunks);
  return true;
}

}  // namespace

void release_incidence_list(MeshStore& s) {
  release_block(s.incidenceStart);
  release_block(s.incidenceFaces);
  s.incidenceStart = nullptr;
  s.incidenceFaces = nullptr;
}

bool detect_chunks(MeshStore& s, ChunkForm form, bool keep) {
  if (mesh_parts(s.faceCount) > 1 && detect_in_clean_large_mesh(s, form, keep)) return true;
  Reporter& rep = *s.reporter;
  remove_dead_faces(s);
  ScratchScope scratch;
  ChunkTables t;
  // Meshes taken in one part count first: a vertex with no corner is unused, so when every
  // vertex has one (as after nearly every refresh) the removal has nothing to do and is not
  // run; otherwise it runs with the count table as its work table and the corners are
  // counted again.
  bool counted = false;
  if (mesh_parts(s.faceCount) == 1 && s.faceCount > 0) {
    t.start = scratch.array<uint32_t>(size_t(s.vertexCount) + 2, 16);
    counted = t.start && count_corners(s.faces, s.faceCount, s.vertexCount, t.start);
  }
  if (counted && !every_vertex_used(t.start, s.vertexCount)) {
    s.vertexCount = remove_unused_vertices(s.faces, s.vertices, s.faceCount, s.vertexCount, rep, t.start);
    std::fill_n(t.start, size_t(s.vertexCount) + 2, 0u);
    count_corners(s.faces, s.faceCount, s.vertexCount, t.start);
  } else if (counted) {
    rep.show_message("Remove unused vertices ..");
    rep.show_message("");
  } else {
    remove_unused_vertices(s);
  }
  rep.show_message("Chunks detecting - first stage ..");
  MessageGuard clearMessage(rep);
  release_results(s, form);

  const uint32_t nf = s.faceCount, nv = s.vertexCount;
  if (!allocate_tables(scratch, nf, nv, form, t)) {
    report_memory_fail(rep);
    return false;
  }
  // A store that breaks the index rule gets no ids and no list rather than writes outside
  // the tables. Large meshes are read in parts at once.
  const Face* faces = s.faces;
  const uint32_t parts = mesh_parts(nf);
  bool outside[kMeshParts] = {};
  parallel_for(parts, [&](uint32_t k) {
    const Slice r = part_slice(parts, nf, k);
    for (uint32_t f = r.begin; f < r.end && !outside[k]; ++f)
      outside[k] = faces[f].a >= nv || faces[f].b >= nv || faces[f].c >= nv;
  });
  for (uint32_t k = 0; k < parts; ++k)
    if (outside[k]) return false;
  // Whether the mesh came out clean does not matter here: a removal that met "Memory fail."
  // leaves unused vertices, which the list and the chunks take as they are.
  uint32_t chunks = 0;
  list_and_find(faces, nf, nv, form, t, counted, chunks);
  rep.show_message("Chunks detecting - second stage ..");
  install(s, form, keep, scratch, t, chunks);
  return true;
}

}  // namespace tv
