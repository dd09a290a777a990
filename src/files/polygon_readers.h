// PLY, OFF and OBJ read here rather than through the mesh library: in this process (a damaged file
// is refused with a reason, never a crash), and several times faster on large files. What
// these readers do not take (a face of more than four corners, a property kind they do not
// know) they leave to the mesh library, which then reads the file as before.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

namespace tv {

enum class PolygonRead {
  Ok,           // `vertices` in file order, `triangles` indexing them
  Unsupported,  // a well-formed file these readers leave to the mesh library
  Damaged,      // `error` says why
};

struct PolygonMesh {
  std::vector<Vec3> vertices;
  // Empty, or the vertex of every face corner in file order (OBJ): the corners are then joined
  // in this order and `triangles` number corners, as the mesh library reads such files.
  std::vector<uint32_t> corners;
  std::vector<Face> triangles;
  std::string error;
};

// Faces of one or two corners (points and lines) are left out; a face of four is cut into two
// triangles across the diagonal from its first corner, or from the corner where it bends
// inwards, as the mesh library cuts it (a quad with three corners in line, or two at one
// point, makes the file Unsupported).
PolygonRead read_off(const uint8_t* bytes, size_t size, PolygonMesh& out);
// ASCII and binary (either byte order) PLY: x, y, z of the "vertex" element and the index list
// of the "face" element; other properties and elements are skipped.
PolygonRead read_ply(const uint8_t* bytes, size_t size, PolygonMesh& out);
// Wavefront OBJ of one mesh: "v" (three coordinates, or six with a colour), "vt", "vn" and "f"
// in any of its index forms (negative ones count back from the latest vertex); "mtllib" and
// "s" anywhere, one "o", "g" or "usemtl" before the first face. A file of several groups or
// materials, lines or points is Unsupported (the library makes a mesh of each).
PolygonRead read_obj(const uint8_t* bytes, size_t size, PolygonMesh& out);

namespace polygon_detail {
// Appends the triangles of a face of `n` corners (1 to 4) at `points`, numbered `index`;
// false for a quad whose diagonal these readers cannot choose as the library does.
bool add_face(const uint32_t* index, const Vec3* points, uint32_t n, std::vector<Face>& triangles);
// The same for a face of the mesh read so far, whose corners are its vertices `index`.
inline bool add_face(const uint32_t* index, uint32_t n, PolygonMesh& out) {
  Vec3 points[4];
  for (uint32_t k = 0; k < n && k < 4; ++k) points[k] = out.vertices[index[k]];
  return add_face(index, points, n, out.triangles);
}
}  // namespace polygon_detail

}  // namespace tv
