// The heart object and the tetrahedron: their constant data and their builders.
#include "objects/heart.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/fit.h"
#include "objects/curves.h"

namespace tv {

// Heart-and-cross mesh: vertices 0-11 the front heart outline, 12-13 the front bulge points,
// 14-25 the front cross outline; 26-51 the back layer (z = 20, the bulge points 38 and 39 at
// z = 40). The cross is open at the foot of its stem (no wall between 22, 23, 48 and 49).
const std::array<HeartVertex, 52> kHeartVertices{{
    {125, 175, 0}, {175, 175, 0}, {212, 212, 0}, {250, 175, 0}, {300, 175, 0}, {325, 200, 0},
    {325, 250, 0}, {300, 300, 0}, {212, 350, 0}, {125, 300, 0}, {100, 250, 0}, {100, 200, 0},
    {175, 250, -20}, {250, 250, -20}, {175, 125, 0}, {200, 125, 0}, {200, 100, 0}, {225, 100, 0},
    {225, 125, 0}, {250, 125, 0}, {250, 150, 0}, {225, 150, 0}, {225, 200, 0}, {200, 200, 0},
    {200, 150, 0}, {175, 150, 0}, {125, 175, 20}, {175, 175, 20}, {212, 212, 20}, {250, 175, 20},
    {300, 175, 20}, {325, 200, 20}, {325, 250, 20}, {300, 300, 20}, {212, 350, 20}, {125, 300, 20},
    {100, 250, 20}, {100, 200, 20}, {175, 250, 40}, {250, 250, 40}, {175, 125, 20}, {200, 125, 20},
    {200, 100, 20}, {225, 100, 20}, {225, 125, 20}, {250, 125, 20}, {250, 150, 20}, {225, 150, 20},
    {225, 200, 20}, {200, 200, 20}, {200, 150, 20}, {175, 150, 20},
}};

// Indices are 0-based into kHeartVertices; build_heart shifts them past the tube. Faces 0-23 are
// the front (14 for the heart, 10 for the cross) and 24-47 the back. Faces 48-93 are the walls,
// two per outline edge: 12 heart edges give 24, and 11 cross edges give 22 because the foot stays
// open.
const std::array<HeartFace, 94> kHeartFaces{{
    {1, 0, 12}, {2, 1, 12}, {9, 8, 12}, {10, 9, 12}, {11, 10, 12}, {0, 11, 12},
    {12, 13, 2}, {13, 12, 8}, {3, 2, 13}, {4, 3, 13}, {5, 4, 13}, {6, 5, 13},
    {7, 6, 13}, {8, 7, 13}, {22, 21, 23}, {24, 23, 21}, {25, 24, 14}, {14, 24, 15},
    {24, 18, 15}, {18, 24, 21}, {21, 20, 18}, {19, 18, 20}, {16, 15, 18}, {17, 16, 18},
    {26, 27, 38}, {27, 28, 38}, {34, 35, 38}, {35, 36, 38}, {36, 37, 38}, {37, 26, 38},
    {38, 39, 34}, {28, 29, 39}, {29, 30, 39}, {30, 31, 39}, {31, 32, 39}, {32, 33, 39},
    {33, 34, 39}, {39, 38, 28}, {47, 48, 49}, {49, 50, 47}, {50, 51, 40}, {50, 40, 41},
    {50, 41, 44}, {41, 42, 44}, {42, 43, 44}, {44, 47, 50}, {46, 47, 44}, {44, 45, 46},
    {0, 1, 26}, {1, 27, 26}, {1, 2, 27}, {28, 27, 2}, {2, 3, 28}, {29, 28, 3},
    {3, 4, 29}, {30, 29, 4}, {4, 5, 30}, {31, 30, 5}, {5, 6, 31}, {32, 31, 6},
    {6, 7, 32}, {33, 32, 7}, {7, 8, 33}, {34, 33, 8}, {8, 9, 34}, {35, 34, 9},
    {9, 10, 35}, {36, 35, 10}, {10, 11, 36}, {37, 36, 11}, {11, 0, 37}, {26, 37, 0},
    {14, 15, 40}, {41, 40, 15}, {15, 16, 41}, {42, 41, 16}, {16, 17, 42}, {43, 42, 17},
    {17, 18, 43}, {44, 43, 18}, {18, 19, 44}, {45, 44, 19}, {19, 20, 45}, {46, 45, 20},
    {20, 21, 46}, {47, 46, 21}, {21, 22, 47}, {48, 47, 22}, {23, 24, 49}, {50, 49, 24},
    {24, 25, 50}, {51, 50, 25}, {25, 14, 51}, {14, 40, 51},
}};

const std::array<Vec3, 4> kTetrahedronVertices{{{-1, -1, 1}, {1, -1, 1}, {0, 1, 0}, {0, -1, -1}}};
// Each face leaves out one vertex, and each shared edge runs in opposite directions in its two
// faces, so the winding is consistent. Keep that when reordering indices.
const std::array<Face, 4> kTetrahedronFaces{{{0, 1, 2}, {2, 3, 0}, {2, 1, 3}, {1, 0, 3}}};

namespace {
constexpr uint32_t kRingPoints = 200, kSegments = 200, kSamplesPerSegment = 20;
// Generous upper bounds for the allocation: the heart fills only 21,556 vertices and 43,070 faces
// of them.
constexpr uint32_t kReservedVertices = 95500, kReservedFaces = 50000;

// Copies the bit pattern instead of casting pointers, which would break the aliasing rules; the
// constants below thus keep their exact float values.
float from_bits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
}  // namespace

bool build_heart(ObjectParts objects) {
  EditorState& e = objects.editor;
  MeshStore& s = objects.mesh;
  Vec3* polygon = e.controlPolygon.data();

  // The ring starts at P1, so P0 keeps its earlier value and takes part in the fit and in the
  // first spline segment.
  ring_points(kRingVector, polygon + 1, kRingPoints, true, objects.random, e.jitterTable);
  // The whole polygon is fitted, not just the ring, because the last segment (g = 200) reads P200
  // to P203, past the ring's end.
  fit_to_unit_cube(polygon, kControlPolygonPoints, FitMode::Scale);

  // 4,020 samples; the generator scratch (32,768 points) holds them when it exists.
  const uint32_t sampleCount = (kSegments + 1) * kSamplesPerSegment;
  // Declared outside the branch so that the fallback storage outlives the sweep that reads it
  // through `samples`.
  std::vector<Vec3> local;
  Vec3* samples = reinterpret_cast<Vec3*>(objects.buffers.generatorScratch);
  if (!samples) {
    local.resize(sampleCount + 1);
    samples = local.data();
  }
  sample_curve(polygon, kSegments, kSamplesPerSegment, CurveKind::BSpline, samples);

  clear_result_sets(s);
  mesh_release(s, ReleaseMode::All);
  // mesh_allocation is passed no sizes, so the wanted counts must be in the store before the call.
  // They are replaced by the real ones after the sweep.
  s.vertexCount = kReservedVertices;
  s.faceCount = kReservedFaces;
  if (!mesh_allocation(s, AllocMode::All)) return false;

  // Reads 2,690 of the samples and makes 2688 * 8 = 21,504 vertices and 16 * 2686 = 42,976 faces.
  // The radius is about 0.019.
  const TubeCounts tube =
      sweep_tube(samples, kHeartTubeRings, kHeartTubeSides, from_bits(0x3C9BA5E3), s.vertices, s.faces);
  s.vertexCount = tube.vertexCount;
  s.faceCount = tube.faceCount;
  // Lays the ring, made round the z axis, into the xz plane so that it circles the upright heart.
  // Exchanging two axes is a reflection and turns the faces inside out; the index swap below
  // undoes that.
  for (uint32_t i = 0; i < tube.vertexCount; ++i) std::swap(s.vertices[i].y, s.vertices[i].z);
  fit_to_unit_cube(s.vertices, tube.vertexCount, FitMode::Scale);
  // About 1.43, 0.12 and 0.6: widen in x, lift in y, flatten in z.
  const long double kx = from_bits(0x3FB70A3D), ky = from_bits(0x3DF5C28F), kz = from_bits(0x3F19999A);
  for (uint32_t i = 0; i < tube.vertexCount; ++i) {
    Vec3& v = s.vertices[i];
    const long double x = v.x;
    // The cosine takes x before widening, so depth shrinks towards the sides: the factor is 0.6 at
    // x = 0 and about 0.32 at x = 1 or -1.
    v = {float(kx * x), float(v.y + ky), float(kz * std::cos(x) * v.z)};
  }
  for (uint32_t i = 0; i < tube.faceCount; ++i) std::swap(s.faces[i].a, s.faces[i].b);

  Vec3* mesh = s.vertices + tube.vertexCount;
  for (size_t i = 0; i < kHeartVertices.size(); ++i)
    mesh[i] = {float(kHeartVertices[i].x), float(kHeartVertices[i].y), float(kHeartVertices[i].z)};
  // Fitted separately from the tube, whose vertices are already in their final place.
  fit_to_unit_cube(mesh, uint32_t(kHeartVertices.size()), FitMode::Scale);
  Face* faces = s.faces + tube.faceCount;
  // Rebases the indices behind the tube: {1, 0, 12} becomes {21505, 21504, 21516}.
  for (size_t i = 0; i < kHeartFaces.size(); ++i)
    faces[i] = {kHeartFaces[i].a + tube.vertexCount, kHeartFaces[i].b + tube.vertexCount,
                kHeartFaces[i].c + tube.vertexCount};
  s.vertexCount += uint32_t(kHeartVertices.size());
  s.faceCount += uint32_t(kHeartFaces.size());
  return true;
}

bool build_tetrahedron(MeshStore& s) {
  // Existing arrays are reused when they are large enough; otherwise everything is released first
  // and the store is allocated for exactly this object.
  if (!s.vertices || !s.faces || s.vertexCapacity < 4 || s.faceCapacity < 4) {
    mesh_release(s, ReleaseMode::All);
    s.vertexCount = 4;
    s.faceCount = 4;
    if (!mesh_allocation(s, AllocMode::All)) return false;
  }
  std::copy(kTetrahedronVertices.begin(), kTetrahedronVertices.end(), s.vertices);
  std::copy(kTetrahedronFaces.begin(), kTetrahedronFaces.end(), s.faces);
  // Needed on the reuse path, where the counts still describe the previous mesh.
  s.vertexCount = 4;
  s.faceCount = 4;
  return true;
}

}  // namespace tv
