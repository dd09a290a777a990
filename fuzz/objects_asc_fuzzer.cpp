// libFuzzer target: the ASC keyword scanner over any bytes. The counts stay small for a small
// file, parsing stays inside the image and the arrays sized from the counts, and every kept
// face names a vertex that was read.
#include <cstdlib>
#include <vector>

#include "files/asc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tv::AscCounts c = tv::count_asc(data, size);
  if (c.vertexCount > size / 8 || c.faceCount > size / 8) std::abort();
  std::vector<tv::Vec3> vertices(c.vertexCount);
  std::vector<tv::Face> faces(c.faceCount);
  const tv::AscCounts k = tv::parse_asc(data, size, c, vertices.data(), faces.data());
  if (k.vertexCount > c.vertexCount || k.faceCount > c.faceCount) std::abort();
  for (uint32_t i = 0; i < k.faceCount; ++i)
    if (faces[i].a >= k.vertexCount || faces[i].b >= k.vertexCount || faces[i].c >= k.vertexCount) std::abort();
  return 0;
}
