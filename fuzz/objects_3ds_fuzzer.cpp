// libFuzzer target: the 3DS chunk walk over any bytes. Counting and loading must agree, stay
// inside the image and the arrays sized from the count, and give only in-range indices.
#include <cstdlib>
#include <vector>

#include "files/three_ds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tv::ObjectCounts c = tv::count_3ds(data, size);
  if (c.vertexCount > size / 12 || c.faceCount > size / 8) std::abort();
  std::vector<tv::Vec3> vertices(c.vertexCount);
  std::vector<tv::Face> faces(c.faceCount);
  const tv::ObjectCounts l = tv::load_3ds(data, size, vertices.data(), faces.data());
  if (l.vertexCount != c.vertexCount || l.faceCount != c.faceCount) std::abort();
  for (const tv::Face& f : faces)
    if (f.a >= l.vertexCount || f.b >= l.vertexCount || f.c >= l.vertexCount) std::abort();
  return 0;
}
