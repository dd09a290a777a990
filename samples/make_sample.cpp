// Writes the bundled sample object: a trefoil knot, a tube of 12 sides swept along the knot
// with our own tube builder and saved with our own 3DS writer.
//   make_sample [output.3ds]   (default: knot.3ds)
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "core/fit.h"
#include "files/three_ds.h"
#include "objects/curves.h"

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "knot.3ds";
  constexpr uint32_t kRings = 602, kSides = 12;
  // Rings 0 .. kRings - 3 are joined into strips; the ring at kRings - 2 comes back to ring 0's
  // place, and the last ring is left unjoined as the tube builder does.
  std::vector<tv::Vec3> path(kRings + 2);
  for (uint32_t i = 0; i < path.size(); ++i) {
    const double t = 2 * std::numbers::pi * i / (kRings - 2);
    path[i] = {float(std::sin(t) + 2 * std::sin(2 * t)), float(std::cos(t) - 2 * std::cos(2 * t)),
               float(-std::sin(3 * t))};
  }
  tv::MeshStore s;
  s.vertexCount = kRings * kSides;
  s.faceCount = 2 * kSides * (kRings - 2);
  if (!tv::mesh_allocation(s, tv::AllocMode::BaseOnly)) return 1;
  const tv::TubeCounts c = tv::sweep_tube(path.data(), kRings, kSides, 0.45f, s.vertices, s.faces);
  // The ring at kRings - 2 lies on ring 0: join the strips to ring 0 instead, so the tube is
  // closed, and keep only the rings before it.
  const uint32_t kept = (kRings - 2) * kSides;
  for (uint32_t i = 0; i < c.faceCount; ++i)
    for (int k = 0; k < 3; ++k)
      if (s.faces[i][k] >= kept) s.faces[i][k] -= kept;
  s.vertexCount = kept;
  s.faceCount = c.faceCount;
  tv::fit_to_unit_cube(s.vertices, s.vertexCount, tv::FitMode::Scale);
  for (uint32_t i = 0; i < s.vertexCount; ++i) {  // a few hundred units, like a scene file
    s.vertices[i].x *= 100;
    s.vertices[i].y *= 100;
    s.vertices[i].z *= 100;
  }
  if (const char* bad = tv::validate(s); *bad) {
    std::fprintf(stderr, "make_sample: %s\n", bad);
    return 1;
  }
  if (!tv::write_3ds(s, out)) {
    std::fprintf(stderr, "make_sample: cannot write %s\n", out);
    return 1;
  }
  std::printf("%s: %u vertices, %u faces\n", out, s.vertexCount, s.faceCount);
  return 0;
}
