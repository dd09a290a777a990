// The lattice of the "FFD" deformation: 56 control points on the surface of a 4 x 4 x 4 grid
// over [-1, 1]^3, their rest copy, and the patch index table (control-point numbers, 1-based
// as built in, 0-based once start-up has converted them).
#pragma once
#include <array>
#include <cstdint>

#include "core/types.h"

namespace tv {

constexpr int kLatticePoints = 56;
constexpr int kLatticePatches = 4;

using LatticePatch = std::array<uint16_t, 16>;
// The four patches the deformation uses, row by row: faces z = +1, y = -1, z = -1, y = +1.
constexpr std::array<LatticePatch, kLatticePatches> kBuiltInLatticePatches = {{
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
    {1, 2, 3, 4, 33, 34, 35, 36, 37, 38, 39, 40, 17, 18, 19, 20},
    {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
    {13, 14, 15, 16, 41, 42, 43, 44, 45, 46, 47, 48, 29, 30, 31, 32},
}};

struct LatticeState {
  std::array<Vec3, kLatticePoints> points{};
  std::array<Vec3, kLatticePoints> rest{};
  std::array<LatticePatch, kLatticePatches> patches = kBuiltInLatticePatches;
  bool prepared = false;  // the patch numbers are 0-based and the points fitted

  // The last application: the lattice placed on the screen (later centred with the picture and
  // moved by a control-point drag; the control net is drawn from it), the rest lattice placed
  // the same way, and the scale and offset the placement used (the drag write-back undoes them).
  std::array<Vec3, kLatticePoints> screenPoints{};
  std::array<Vec3, kLatticePoints> restScreenPoints{};
  float scale = 1.0f;
  Vec3 offset{};
};

}  // namespace tv
