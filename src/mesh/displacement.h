// Displacement by the texture, and triangulation (one face into four).
#pragma once
#include <cstdint>

#include "core/program.h"

namespace tv {

// Moves `vertices` along their normals by the texture (the target colour is left alone).
void make_displacement(Program& program);

enum class TriangulationForm { Plain, InnerVertex };
// New arrays from triangulation, not installed; empty (nullptr) when none were made.
struct TriangulatedMesh {
  Vec3* vertices = nullptr;
  Face* faces = nullptr;
  uint32_t vertexCount = 0, faceCount = 0;
  uint32_t vertexCapacity = 0, faceCapacity = 0;  // elements the blocks hold
};
// Splits faces one into four (InnerVertex: the faces around inside vertices and collided
// edges); the store is not touched.
TriangulatedMesh triangulate(Program& program, TriangulationForm form);

}  // namespace tv
