// Unused vertex removal. The result is that of removing the gaps between the sorted used
// indices one by one, moving the vertex tail down each time; a renumbering table gives the
// same numbering in one pass: every used vertex gets its rank among the used vertices.
#include "mesh/unused_vertices.h"

#include <atomic>

#include "core/memory.h"
#include "core/parallel.h"
#include "core/prefetch.h"

namespace tv {

namespace {

bool indices_fit(const Face* faces, uint32_t nf, uint32_t nv) {
  for (uint32_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k)
      if (faces[f][k] >= nv) return false;
  return true;
}

uint32_t renumber(Face* faces, Vec3* vertices, uint32_t nf, uint32_t nv, uint32_t* table) {
  for (uint32_t v = 0; v < nv; ++v) table[v] = 0;
  // Large meshes mark from parts of the faces at once: every mark stores the same 1, so the
  // order of the stores does not matter.
  const uint32_t parts = mesh_parts(nf);
  parallel_for(parts, [&](uint32_t k) {
    const Slice r = part_slice(parts, nf, k);
    for (uint32_t f = r.begin; f < r.end; ++f) {
      if (f + kFetchAhead < r.end) prefetch_corners(table, faces[f + kFetchAhead]);
      for (int i = 0; i < 3; ++i) std::atomic_ref<uint32_t>(table[faces[f][i]]).store(1, std::memory_order_relaxed);
    }
  });
  uint32_t used = 0;
  for (uint32_t v = 0; v < nv; ++v) {
    if (table[v]) {
      if (used != v) vertices[used] = vertices[v];
      table[v] = used++;
    }
  }
  // Every vertex in use: each keeps its number.
  if (used == nv) return used;
  parallel_for(parts, [&](uint32_t k) {
    const Slice r = part_slice(parts, nf, k);
    for (uint32_t f = r.begin; f < r.end; ++f) {
      if (f + kFetchAhead < r.end) prefetch_corners(table, faces[f + kFetchAhead]);
      for (int i = 0; i < 3; ++i) faces[f][i] = table[faces[f][i]];
    }
  });
  return used;
}

}  // namespace

uint32_t remove_unused_vertices(Face* faces, Vec3* vertices, uint32_t nf, uint32_t nv, Reporter& rep,
                                uint32_t* table) {
  rep.show_message("Remove unused vertices ..");
  MessageGuard clearMessage(rep);
  // Every vertex is unused when there is no face.
  return nf == 0 ? 0 : indices_fit(faces, nf, nv) ? renumber(faces, vertices, nf, nv, table) : nv;
}

uint32_t remove_unused_vertices(Face* faces, Vec3* vertices, uint32_t nf, uint32_t nv, Reporter& rep) {
  if (nf == 0 || !indices_fit(faces, nf, nv)) return remove_unused_vertices(faces, vertices, nf, nv, rep, nullptr);
  ScratchScope scratch;
  uint32_t* table = scratch.array<uint32_t>(size_t(nv), 16);
  if (!table) {
    rep.show_message("Remove unused vertices ..");
    MessageGuard clearMessage(rep);
    report_memory_fail(rep);
    return nv;
  }
  return remove_unused_vertices(faces, vertices, nf, nv, rep, table);
}

uint32_t remove_unused_vertices(MeshStore& s) {
  s.vertexCount = remove_unused_vertices(s.faces, s.vertices, s.faceCount, s.vertexCount, *s.reporter);
  return s.vertexCount;
}

}  // namespace tv
