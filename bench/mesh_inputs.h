// The meshes of the mesh benchmarks: a grid of 5,000 small closed tubes (tori) of 1,000,000
// faces, one tube of about 43,000 faces, and the heart as the program builds and prepares it
// (43,070 faces). Also an OFF writer, so other tools can be timed on the very same meshes.
#pragma once
#include <string>
#include <vector>

#include "core/types.h"

namespace tv::bench {

struct MeshLists {
  std::vector<Vec3> v;
  std::vector<Face> f;
};

// A torus of rings x segments quads (two faces each), closed on itself, appended at `at`.
void add_tube(MeshLists& m, uint32_t rings, uint32_t segments, Vec3 at);

// The tube other tools make with "--gen tube N": a thin ring of 8 sides (radius 0.035) wound
// 24 times round a torus (radii 0.70 and 0.25), round(faces / 16) rings, not fitted.
MeshLists wound_tube(uint32_t faces);

const MeshLists& million_faces();
const MeshLists& small_tube();
const MeshLists& heart_mesh();

bool write_off(const MeshLists& m, const std::string& path);

}  // namespace tv::bench
