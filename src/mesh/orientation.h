// Orientation repair: turning round the faces that one view sees from behind.
#pragma once
#include <cstdint>

#include "core/math.h"
#include "core/mesh_store.h"

namespace tv {

// A view in 1/256 turns: R = mat3_rotation_from_angles(A, B, C).
struct OrientationView {
  uint8_t a, b, c;
};

// The random view of "fix norm V": three draws of the program's random generator,
// random_in_range(0, 256) each, taken as A, B and C. The generator starts from its fixed seed
// every run, so a script that does the same things picks the same views (and writes the same
// file), and each further run of the command looks from another direction.
OrientationView random_orientation_view(Random& random);

// "fix norm V": draws the mesh from the view into a 1000 x 1000 depth image (P = (490 R) p +
// 500), once with every face and once with only the faces whose turned normal (R faceNormals)
// has a negative z, and swaps the first two corners of every face whose centre passes the
// depth test (within 1.3) the first time and fails it the second time. A face whose centre
// pixel lies outside the image fails the test. Needs current faceNormals. "Memory fail." for
// the depth image, view points and turned normals (nothing changes); the fatal memory stop
// for the face bit set. Clears the message strip. Returns the number of faces turned. The
// passes run on `threadCount` workers (1 to kMaxParts), each drawing a band of rows and testing
// a slice of the faces; the result does not depend on how many.
uint32_t repair_orientation(MeshStore& store, const SineTable& sine, OrientationView view, uint32_t threadCount = 1);

}  // namespace tv
