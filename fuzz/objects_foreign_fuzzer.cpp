// libFuzzer target: the mesh-library formats over any bytes. The first byte picks the format
// (OBJ, STL, PLY, OFF, glTF binary); the reader must keep only faces that name its vertices.
#include <cstdlib>

#include "files/mesh_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kNames[] = {"f.obj", "f.stl", "f.ply", "f.off", "f.glb"};
  const char* name = kNames[data[0] % 5];
  const tv::ForeignMesh m = tv::read_foreign_mesh(name, data + 1, size - 1, tv::format_of_path(name), 5);
  for (const tv::Face& f : m.faces)
    if (f.a >= m.vertices.size() || f.b >= m.vertices.size() || f.c >= m.vertices.size()) std::abort();
  return 0;
}
