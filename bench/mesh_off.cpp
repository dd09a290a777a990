// Writes the mesh benchmarks' meshes as OFF files (million.off, tube43k.off, heart.off) into
// the folder given as the only argument, so that other tools can be timed on the same meshes.
#include <cstdio>
#include <string>

#include "mesh_inputs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mesh_off FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = tv::bench::write_off(tv::bench::million_faces(), dir + "/million.off");
  ok = tv::bench::write_off(tv::bench::small_tube(), dir + "/tube43k.off") && ok;
  ok = tv::bench::write_off(tv::bench::heart_mesh(), dir + "/heart.off") && ok;
  if (!ok) std::fprintf(stderr, "mesh_off: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
