// Dead face removal: mark, then compact keeping the order.
#include "mesh/dead_faces.h"

namespace tv {

void remove_dead_faces(MeshStore& s) {
  constexpr uint32_t kDead = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < s.faceCount; ++i) {
    Face& f = s.faces[i];
    if (f.a == f.b || f.a == f.c || f.b == f.c) f = {kDead, kDead, kDead};
  }
  s.reporter->show_message("");
  uint32_t kept = 0;
  for (uint32_t i = 0; i < s.faceCount; ++i)
    if (s.faces[i].a != kDead) s.faces[kept++] = s.faces[i];
  s.faceCount = kept;
}

}  // namespace tv
