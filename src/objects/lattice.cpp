// The lattice: its built-in points, the start-up preparation and the reset. The deformation,
// the write-back of a dragged point and the next-mesh normals are not built yet.
#include "objects/lattice.h"

#include "core/fit.h"

namespace tv {
namespace {

// The built-in points, in thirds.
constexpr std::array<Vec3, kLatticePoints> built_in_points() {
  std::array<Vec3, kLatticePoints> p{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      p[4 * r + c] = {float(2 * c - 3), -3.0f, float(3 - 2 * r)};
      p[16 + 4 * r + c] = {float(2 * c - 3), 3.0f, float(3 - 2 * r)};
    }
  for (int c = 0; c < 4; ++c) {
    const float x = float(2 * c - 3);
    p[32 + c] = {x, -1, 3};
    p[36 + c] = {x, 1, 3};
    p[40 + c] = {x, -1, -3};
    p[44 + c] = {x, 1, -3};
  }
  p[48] = {-3, -1, 1};
  p[49] = {-3, -1, -1};
  p[50] = {-3, 1, -1};
  p[51] = {-3, 1, 1};
  p[52] = {3, 1, 1};
  p[53] = {3, -1, -1};
  p[54] = {3, -1, 1};
  p[55] = {3, 1, -1};
  for (Vec3& v : p) v = {v.x / 3.0f, v.y / 3.0f, v.z / 3.0f};
  return p;
}
constexpr std::array<Vec3, kLatticePoints> kBuiltInPoints = built_in_points();

}  // namespace

void prepare_lattice(Program& program) {
  LatticeState& l = program.lattice;
  if (l.prepared) return;  // the conversion must happen once
  for (LatticePatch& patch : l.patches)
    for (uint16_t& i : patch) i = uint16_t(i - 1);
  l.points = kBuiltInPoints;
  fit_to_unit_cube(l.points.data(), kLatticePoints, FitMode::Scale);
  for (Vec3& v : l.points) v = {v.x, -v.z, -v.y};
  l.rest = l.points;
  l.prepared = true;
}

void reset_lattice(Program& program) { program.lattice.points = program.lattice.rest; }

// Does nothing yet: no lattice point moves.
void write_back_lattice_point(Program&, uint16_t) {}
// Does nothing yet: the vertices stay.
void deform_by_next_normals(Program&) {}

}  // namespace tv
