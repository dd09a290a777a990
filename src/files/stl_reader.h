// STL, binary and text, read here rather than through the mesh library, which refuses files
// other tools read: a binary file whose facet count is one short of what it holds, keywords in
// capitals, a solid name longer than a kilobyte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

namespace tv {

// The corners of every facet, three a facet in file order (a text facet of more corners is
// cut into a fan). False with `error` set when the bytes are no STL file.
bool read_stl(const uint8_t* bytes, size_t size, std::vector<Vec3>& corners, std::string& error);

// The facet count of a binary STL whose size matches the count it states (read_stl reads those
// as binary whatever their header says), else 0. Facet f's corners are the nine floats at byte
// 84 + 50 f + 12.
uint64_t stl_binary_facets(const uint8_t* bytes, size_t size);

}  // namespace tv
