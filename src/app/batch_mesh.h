// What the batch subcommands do to one file: read it into a mesh store as its own
// coordinates (no fit into the unit cube, so a save writes the very numbers read), check it,
// write it, and put the figures into a JSON object.
#pragma once
#include <cstdint>
#include <string>

#include "core/mesh_store.h"
#include "mesh/mesh_check.h"
#include "mesh/solid_check.h"

namespace tv {

enum class LoadStatus { Ok, Missing, Unreadable };

// Reads the file at `path` by its first bytes and extension (3DS, ASC, the mesh library's
// formats, 3MF) into `store`'s vertex and face arrays. `sha256` gets the hash of the bytes
// read, whenever they could be read. A file that gives no face is Unreadable. `error` says why
// on failure.
LoadStatus load_mesh_file(const std::string& path, MeshStore& store, std::string& sha256, std::string& error);

// True when the extension names a format `save_mesh_file` can write.
bool can_write_format(const std::string& path);
// Writes the store's faces in the format of `path`'s extension, in the coordinates the store
// holds; a failed write leaves an older file of that name as it was.
bool save_mesh_file(const MeshStore& store, const std::string& path, std::string& error);

// The check of one mesh, with the figures the mesh report leaves out.
struct FileCheck {
  MeshReport report;
  uint32_t edges = 0;           // undirected edges of the faces with three corners
  uint32_t duplicateFaces = 0;  // faces on the same three vertices as an earlier face
  uint32_t selfIntersectingPairs = 0;  // face pairs with no vertex in common that cross
  bool oriented = false, solid = false;
  int64_t euler = 0;  // vertices - edges + faces
};

// Self-intersecting pairs come from the face hierarchy: each face is tested against the later
// faces whose padded boxes meet its own, with exact orientation tests. Faces that touch count;
// coplanar overlapping faces do not. `threads` only splits the work.
FileCheck check_store(const MeshStore& store, uint32_t threads);
// The same without the search for crossing pairs, whose count `take_pairs` gives it later.
FileCheck check_store_unsearched(const MeshStore& store);
void take_pairs(FileCheck& check, uint32_t selfIntersectingPairs);
// The search check_store makes: face pairs with no vertex in common that cross.
uint32_t self_intersecting_pairs(const MeshStore& store, uint32_t threads);
// `copy` gets the store's vertices and faces (nothing when they cannot be allocated).
void copy_store_base(const MeshStore& store, MeshStore& copy);
// The pair count a solid verdict of the same store stands for, when it can be had from it:
// the verdict found no meeting faces, every face has finite, non-collinear corners and no two
// vertices share a position, so no two faces without a common vertex cross. False when the
// pairs must be searched.
bool pairs_from_verdict(const MeshStore& store, const SolidVerdict& verdict, uint32_t& pairs);

// `"faces":F,"vertices":V,...` in a fixed order (no braces), for a JSON object.
std::string check_json_fields(const FileCheck& check);
// The same figures as "Name: value" lines.
std::vector<std::string> check_text_lines(const FileCheck& check);

// JSON helpers: a quoted, escaped string; a number in its shortest round-trip form (null
// for a non-number or an infinity).
std::string json_string(const std::string& s);
std::string json_number(double x);

}  // namespace tv
