// 3MF, the 3D-printing package format (a zip of XML parts; millimetres unless the file says
// otherwise), read and written through lib3mf.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

namespace tv {

// Every build item's mesh object, its transform applied, into one triangle list. Objects made
// of components are read one level down (each component's mesh with both transforms). The
// coordinates are the file's own; its unit is not converted.
bool read_3mf(const uint8_t* bytes, size_t size, std::vector<Vec3>& vertices, std::vector<Face>& faces,
              std::string& error);

// One mesh object and one build item, in millimetres, written through a temporary file and a
// rename, so a failed save leaves an older file as it was.
bool write_3mf(const std::string& path, const Vec3* vertices, uint32_t vertexCount, const Face* faces,
               uint32_t faceCount, std::string& error);

}  // namespace tv
