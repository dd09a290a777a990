// Dead face removal: mark, then compact keeping the order.
#include "mesh/dead_faces.h"

namespace tv {

void remove_dead_faces(MeshStore& s) {
  constexpr uint32_t kDead = 0xFFFFFFFFu;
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
