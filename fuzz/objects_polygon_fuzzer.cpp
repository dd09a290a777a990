// libFuzzer target: the PLY and OFF readers of this process, over any bytes (the first byte
// picks the reader). Every face they keep names a vertex they read, and every refusal of a
// damaged file says why.
#include <cstdlib>

#include "files/polygon_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  tv::PolygonMesh m;
  const tv::PolygonRead r = data[0] % 2 ? tv::read_ply(data + 1, size - 1, m) : tv::read_off(data + 1, size - 1, m);
  if (r == tv::PolygonRead::Damaged && m.error.empty()) std::abort();
  if (r == tv::PolygonRead::Ok) {
    for (const tv::Face& f : m.triangles)
      if (f.a >= m.vertices.size() || f.b >= m.vertices.size() || f.c >= m.vertices.size()) std::abort();
  }
  return 0;
}
