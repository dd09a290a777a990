// The built-in objects: the heart (a thin B-spline tube wound round a heart with a cross)
// and the tetrahedron.
#pragma once
#include <array>
#include <cstdint>

#include "objects/object_parts.h"

namespace tv {

struct HeartVertex {
  int16_t x, y, z;
};
struct HeartFace {
  uint16_t a, b, c;
};
extern const std::array<HeartVertex, 52> kHeartVertices;
extern const std::array<HeartFace, 94> kHeartFaces;

extern const std::array<Vec3, 4> kTetrahedronVertices;
extern const std::array<Face, 4> kTetrahedronFaces;

constexpr uint32_t kHeartTubeRings = 2688, kHeartTubeSides = 8;
constexpr uint32_t kHeartVertexCount = kHeartTubeRings * kHeartTubeSides + 52;             // 21,556
constexpr uint32_t kHeartFaceCount = 2 * kHeartTubeSides * (kHeartTubeRings - 2) + 94;     // 43,070

// Builds the heart into the mesh store (releasing what it held) without the prepare that
// follows it: the counts are then 21,556 vertices and 43,070 faces. Advances the random
// generator and rewrites the control polygon (P1..P200 ringed, P0..P519 fitted). False, with
// an empty store, when its arrays cannot be had ("Memory fail." shown).
bool build_heart(ObjectParts objects);

// Writes the tetrahedron (4 vertices, 4 faces) into the store's arrays, allocating them when
// they are absent. False, with an empty store, when they cannot be had.
bool build_tetrahedron(MeshStore& store);

}  // namespace tv
