// The common mesh formats beside our own 3DS and ASC files: OBJ, STL, PLY, OFF and glTF 2.0,
// read and written through the assimp library. Faces of more than three corners are cut into
// triangles, and corners at exactly the same position become one vertex.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/reporter.h"
#include "core/types.h"

namespace tv {

enum class MeshFormat { ThreeDs, Asc, Obj, Stl, Ply, Off, Gltf, Glb, Unknown };

// The format a file name's extension names (case does not matter), Unknown without one of
// .3ds .asc .obj .stl .ply .off .gltf .glb.
MeshFormat format_of_path(std::string_view path);
// True for the formats read and written through assimp.
constexpr bool is_foreign(MeshFormat f) { return f != MeshFormat::ThreeDs && f != MeshFormat::Asc && f != MeshFormat::Unknown; }

struct ForeignMesh {
  std::vector<Vec3> vertices;
  std::vector<Face> faces;
  uint32_t meshes = 0;         // meshes of the file that gave triangles
  uint32_t cornersJoined = 0;  // corners that became one vertex with an earlier corner
  bool ok = false;             // false: the file could not be read as its format
  std::string error;
};

// Reads the file at `path`, whose bytes are `bytes` (the whole file): from memory for the
// self-contained formats, from the path for .gltf, whose buffers may lie in files beside it.
// Every mesh of the file is read (node transforms applied), each one's corners joined by
// exact position; lines and points are left out.
// The library runs in a child process, so that a file it crashes on only fails the read; one
// that takes longer than `seconds` fails it too.
ForeignMesh read_foreign_mesh(const std::string& path, const uint8_t* bytes, size_t size, MeshFormat format,
                              int seconds = 300);

// "Read F faces, V vertices (C corners joined)" for the message strip.
void report_foreign_load(Reporter& reporter, const ForeignMesh& mesh);

// Writes the triangles to `path` in `format` (STL and PLY binary unless `ascii`), through a
// scratch folder beside it and a rename, so that a failed save leaves an older file of that
// name (and a glTF's .bin) as it was. On failure `error` says why.
bool write_foreign_mesh(const std::string& path, MeshFormat format, bool ascii, const Vec3* vertices,
                        uint32_t vertexCount, const Face* faces, uint32_t faceCount, std::string& error);

}  // namespace tv
