// The scenes the frame benchmarks draw: a program set up as the start-up sets one up (the
// 1520 x 1008 view of a 1920 x 1080 screen, its images built), holding the heart (43,070 faces), a generated
// 1,000,000-face sphere, or a generated 43,008-face (or 1,000,000-face) wound tube. Each is
// built once.
#pragma once
#include <memory>

#include "ui/program.h"

namespace tv::bench {

// A latitude-longitude sphere of rings x segments quads (two faces each) with exact normals,
// texture coordinates and edges.
std::unique_ptr<Program> sphere_program(int rings, int segments);
Program& heart();
Program& million();
Program& tube();
// The same tube with 62,500 rings: 1,000,000 faces.
Program& tube_million();

}  // namespace tv::bench
