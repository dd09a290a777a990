// PLY and OFF read here rather than through the mesh library: in this process (a damaged file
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

namespace polygon_detail {
// Appends the triangles of a face of `n` corners (1 to 4) whose vertex numbers are `index`;
// false for a quad whose diagonal these readers cannot choose as the library does.
bool add_face(const uint32_t* index, uint32_t n, PolygonMesh& out);
}  // namespace polygon_detail

}  // namespace tv
