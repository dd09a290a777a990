// Unused vertex removal. The result is that of removing the gaps between the sorted used
// indices one by one, moving the vertex tail down each time; a renumbering table gives the
// same numbering in one pass: every used vertex gets its rank among the used vertices.
#include "mesh/unused_vertices.h"

#include "core/memory.h"

namespace tv {

uint32_t remove_unused_vertices(Face* faces, Vec3* vertices, uint32_t nf, uint32_t nv, Reporter& rep) {
  rep.show_message("Remove unused vertices ..");
  // Every vertex is unused when there is no face.
  if (nf == 0) {
    rep.show_message("");
    return 0;
  }
  for (uint32_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k)
      if (faces[f][k] >= nv) {
        rep.show_message("");
        return nv;
      }
  uint32_t* table = alloc_array<uint32_t>(size_t(nv) * 4 + 16);
  if (!table) {
    report_memory_fail(rep);
    rep.show_message("");
    return nv;
  }
  for (uint32_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k) table[faces[f][k]] = 1;
  uint32_t used = 0;
  for (uint32_t v = 0; v < nv; ++v) {
    if (table[v]) {
      if (used != v) vertices[used] = vertices[v];
      table[v] = used++;
    }
  }
  for (uint32_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k) faces[f][k] = table[faces[f][k]];
  release_block(table);
  rep.show_message("");
  return used;
}

uint32_t remove_unused_vertices(MeshStore& s) {
  s.vertexCount = remove_unused_vertices(s.faces, s.vertices, s.faceCount, s.vertexCount, *s.reporter);
  return s.vertexCount;
}

}  // namespace tv
