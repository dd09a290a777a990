// The common mesh formats beside our own 3DS and ASC files: OBJ, STL, PLY, OFF and glTF 2.0.
// STL, PLY, OFF and OBJ are read here (the files those readers leave, and glTF, through the
// assimp library, which lives in a module of its own opened when first needed); OFF, OBJ and
// binary STL are written here, the rest through the library.
// Faces of more than three corners are cut into triangles, and corners at exactly the same
// position become one vertex.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/progress.h"
#include "core/reporter.h"
#include "core/types.h"

namespace tv {

enum class MeshFormat { ThreeDs, Asc, Obj, Stl, Ply, Off, Gltf, Glb, Unknown };

// The format a file name's extension names (case does not matter), Unknown without one of
// .3ds .asc .obj .stl .ply .off .gltf .glb.
MeshFormat format_of_path(std::string_view path);
// True for the formats of this file (read and written beside the 3DS and ASC code).
constexpr bool is_foreign(MeshFormat f) { return f != MeshFormat::ThreeDs && f != MeshFormat::Asc && f != MeshFormat::Unknown; }

struct ForeignMesh {
  std::vector<Vec3> vertices;
  std::vector<Face> faces;
  uint32_t meshes = 0;         // meshes of the file that gave triangles
  uint32_t cornersJoined = 0;  // corners that became one vertex with an earlier corner
  uint32_t facesDropped = 0;   // faces with two corners at one point, or a corner not a number
  bool ok = false;             // false: the file could not be read as its format
  std::string error;
};

// Reads the file at `path`, whose bytes are `bytes` (the whole file): from memory for the
// self-contained formats, from the path for .gltf, whose buffers may lie in files beside it
// (only regular files are opened there). Every mesh of the file is read (node transforms
// applied), each one's corners joined by exact position; lines and points are left out, and
// so are faces that would have no area (two corners joined) or a corner that is not a number,
// which facesDropped counts.
// STL, PLY, OFF and OBJ are read here (a file of a kind those readers do not take, such as one
// with a face of more than four corners, goes to the mesh library). The other formats go to
// the mesh library in a child process, so that a file it crashes on only fails the read; a
// header that ends early, a node graph that is no tree or would place more faces than memory
// holds are refused before it starts. The child
// fails the read when it takes longer than `seconds` (0: a limit that grows with the file,
// ten seconds for a small one) or more memory than the machine and the file allow ("too
// large to read"). While it works, `waiting` (when given) is called about every 50 ms; its
// false cancels the read.
// With `spendBytes`, the caller lets the bytes go after the read and the reader may hand the
// pages it has passed back to the system on the way (a binary STL does), so that the file's
// image and the mesh made from it are not held whole at once.
ForeignMesh read_foreign_mesh(const std::string& path, const uint8_t* bytes, size_t size, MeshFormat format,
                              int seconds = 0, const std::function<bool()>& waiting = {}, bool spendBytes = false);

// The files the mesh library's exporter `exporterId` ("obj", "stl", "plyb", "gltf2", ...)
// makes of the triangles under `path`, by name, kept in memory; nothing is written. False
// with `error` set when the library cannot be had or cannot write them.
bool export_through_library(const char* exporterId, const std::string& path, const Vec3* vertices, uint32_t vertexCount,
                            const Face* faces, uint32_t faceCount, std::map<std::string, std::string>& files,
                            std::string& error);

// The same read always through the mesh library (its child process), whatever the format.
ForeignMesh read_through_library(const std::string& path, const uint8_t* bytes, size_t size, MeshFormat format,
                                 int seconds = 0, const std::function<bool()>& waiting = {});

// The reader's memory limit for a file of `size` bytes: a fixed allowance and a share that
// grows with the file, at most three quarters of the machine's memory.
uint64_t reader_memory_limit(size_t size);

// "Read F faces, V vertices (C corners joined)" for the message strip.
void report_foreign_load(Reporter& reporter, const ForeignMesh& mesh);

// "NAME: N faces dropped (no area, or not a number)": the note of a read that left faces out.
std::string dropped_faces_text(const std::string& name, uint32_t dropped);

// Writes the triangles to `path` in `format` (STL and PLY binary unless `ascii`). The whole
// file, and an OBJ's .mtl or a glTF's .bin beside it, is made in memory and each written as
// write_file_replacing does, so that a failed save leaves the older files of those names as
// they were and two saves at once each leave one whole file. On failure `error` says why; an
// object without faces is written only as OFF (the mesh library's formats cannot hold one).
// `progress`, when given, is told as the files are made and written; a stop asked for there
// ends the save with `error` "cancelled", every file of those names as it was and no
// temporary left.
bool write_foreign_mesh(const std::string& path, MeshFormat format, bool ascii, const Vec3* vertices,
                        uint32_t vertexCount, const Face* faces, uint32_t faceCount, std::string& error,
                        Progress* progress = nullptr);

}  // namespace tv
