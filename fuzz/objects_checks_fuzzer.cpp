// libFuzzer target: the readers that run in the program's own process before (or instead of)
// the mesh library: the STL reader, the PLY header check and the glTF node graph check (text
// and binary), over any bytes. The first byte picks the reader.
#include <cstdlib>

#include "files/foreign_checks.h"
#include "files/stl_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 4) {
    case 0: {
      std::vector<tv::Vec3> corners;
      std::string error;
      const bool ok = tv::read_stl(bytes, n, corners, error);
      // Three corners a facet, and a reason for every refusal.
      if (corners.size() % 3 != 0 || (!ok && error.empty())) std::abort();
      break;
    }
    case 1: tv::check_ply_header(bytes, n); break;
    default: {
      const tv::GltfCheck g = tv::check_gltf_graph(bytes, n, data[0] % 4 == 3);
      if (!g.error.empty() && !g.parsed) std::abort();  // a graph is judged only once read
      break;
    }
  }
  return 0;
}
