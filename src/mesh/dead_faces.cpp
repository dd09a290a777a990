// Dead face removal: mark, then compact keeping the order.
#include "mesh/dead_faces.h"

#include "core/parallel.h"

namespace tv {

namespace {

constexpr uint32_t kDead = 0xFFFFFFFFu;

bool removed(const Face& f) { return f.a == f.b || f.a == f.c || f.b == f.c || f.a == kDead; }

// Whether any face goes: most calls find none, and a large mesh is read in parts at once.
bool any_removed(const MeshStore& s) {
  const uint32_t parts = mesh_parts(s.faceCount);
  bool found[kMeshParts] = {};
  parallel_for(parts, [&](uint32_t k) {
    const Slice r = part_slice(parts, s.faceCount, k);
    for (uint32_t i = r.begin; i < r.end && !found[k]; ++i) found[k] = removed(s.faces[i]);
  });
  for (uint32_t k = 0; k < parts; ++k)
    if (found[k]) return true;
  return false;
}

}  // namespace

void remove_dead_faces(MeshStore& s) {
  if (s.faceCount >= kParallelMeshFaces && !any_removed(s)) {
    s.reporter->show_message("");
    return;
  }
  // Marking and compacting in one pass leaves the same array as two passes: a place at or
  // beyond the kept count holds its marked (or unchanged) face, every place below it the next
  // kept face; a face already in its place is not written again.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < s.faceCount; ++i) {
    const Face f = s.faces[i];
    if (f.a == f.b || f.a == f.c || f.b == f.c) {
      s.faces[i] = {kDead, kDead, kDead};
    } else if (f.a != kDead) {  // the mark's first index drops a face that carries it too
      if (kept != i) s.faces[kept] = f;
      ++kept;
    }
  }
  s.reporter->show_message("");
  s.faceCount = kept;
}

}  // namespace tv
