// Unused vertex removal. The result is that of removing the gaps between the sorted used
// indices one by one, moving the vertex tail down each time; a renumbering table gives the
// same numbering in one pass: every used vertex gets its rank among the used vertices. When
// every vertex is used nothing is written but the marks.
#include "mesh/unused_vertices.h"

#include <algorithm>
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

// Marks every vertex a face uses and returns the new vertex count: vertexCount, with nothing
// changed, when every vertex is used or an index does not fit.
uint32_t renumber(Face* faces, Vec3* vertices, uint32_t nf, uint32_t nv, uint32_t* table) {
  for (uint32_t v = 0; v < nv; ++v) table[v] = 0;
  // Large meshes mark from parts of the faces at once: every mark stores the same 1, so the
  // order of the stores does not matter. The index rule is checked on the way.
  const uint32_t parts = mesh_parts(nf);
  bool outside[kMeshParts] = {};
  parallel_for(parts, [&](uint32_t k) {
    const Slice r = part_slice(parts, nf, k);
    for (uint32_t f = r.begin; f < r.end; ++f) {
      if (f + kFetchAhead < r.end) prefetch_corners(table, faces[f + kFetchAhead]);
      const Face& fc = faces[f];
      if (fc.a >= nv || fc.b >= nv || fc.c >= nv) {
        outside[k] = true;
        return;
      }
      for (int i = 0; i < 3; ++i) std::atomic_ref<uint32_t>(table[fc[i]]).store(1, std::memory_order_relaxed);
    }
  });
  for (uint32_t k = 0; k < parts; ++k)
    if (outside[k]) return nv;
  // Every vertex in use (as after nearly every refresh): each keeps its number, and neither
  // the vertices nor the faces are written.
  if (std::find(table, table + nv, 0u) == table + nv) return nv;
  uint32_t used = 0;
  for (uint32_t v = 0; v < nv; ++v) {
    if (table[v]) {
      if (used != v) vertices[used] = vertices[v];
      table[v] = used++;
    }
  }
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
  return nf == 0 ? 0 : renumber(faces, vertices, nf, nv, table);
}

uint32_t remove_unused_vertices(Face* faces, Vec3* vertices, uint32_t nf, uint32_t nv, Reporter& rep) {
  if (nf == 0) return remove_unused_vertices(faces, vertices, nf, nv, rep, nullptr);
  ScratchScope scratch;
  uint32_t* table = scratch.array<uint32_t>(size_t(nv), 16);
  if (!table) {
    rep.show_message("Remove unused vertices ..");
    MessageGuard clearMessage(rep);
    // Faces that break the index rule change nothing anyway: no box for them.
    if (indices_fit(faces, nf, nv)) report_memory_fail(rep);
    return nv;
  }
  return remove_unused_vertices(faces, vertices, nf, nv, rep, table);
}

uint32_t remove_unused_vertices(MeshStore& s) {
  s.vertexCount = remove_unused_vertices(s.faces, s.vertices, s.faceCount, s.vertexCount, *s.reporter);
  return s.vertexCount;
}

}  // namespace tv
