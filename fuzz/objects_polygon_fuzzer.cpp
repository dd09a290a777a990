// libFuzzer target: the PLY, OFF and OBJ readers of this process, over any bytes (the first
// byte picks the reader). Every face they keep names a vertex they read, and every refusal of a
// damaged file says why.
#include <cstdlib>

#include "files/polygon_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  tv::PolygonMesh m;
  const tv::PolygonRead r = data[0] % 3 == 0   ? tv::read_off(data + 1, size - 1, m)
                           : data[0] % 3 == 1 ? tv::read_ply(data + 1, size - 1, m) : tv::read_obj(data + 1, size - 1, m);
  // Corner lists name vertices, triangles corners (or vertices when there is no corner list).
  for (const uint32_t c : m.corners)
    if (r == tv::PolygonRead::Ok && c >= m.vertices.size()) std::abort();
  const size_t named = m.corners.empty() ? m.vertices.size() : m.corners.size();
  if (r == tv::PolygonRead::Damaged && m.error.empty()) std::abort();
  if (r == tv::PolygonRead::Ok) {
    for (const tv::Face& f : m.triangles)
      if (f.a >= named || f.b >= named || f.c >= named) std::abort();
  }
  return 0;
}
