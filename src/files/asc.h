// The ASCII 3D Studio format: a keyword scanner that reads it and a writer that fills the
// fixed text template with the counts, the projected vertices and the faces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/mesh_store.h"
#include "files/save_file.h"

namespace tv {

struct AscCounts {
  uint32_t vertexCount = 0;
  uint32_t faceCount = 0;
};

// The totals of every object in the text: each "Vertices" count and the first "Face" count
// after it, up to the next "Vertices". A count cannot exceed what its object's text could
// hold (every vertex or face needs more than 8 bytes of text), so a small file never asks
// for a huge allocation: the totals stay within size / 8.
AscCounts count_asc(const uint8_t* image, size_t size);

// Fills up to counts.vertexCount vertices and counts.faceCount faces (the arrays must hold
// that many) by the keyword scan, object after object into the one mesh: each object's faces
// are shifted by the vertices read before it. An object's scan ends at the next object, at
// the image's end or at a missing keyword; it keeps the vertices and faces read completely.
// Faces naming a vertex their object did not get, or with a negative index, are dropped.
// A coordinate that is not a number marks the file as damaged: nothing is kept (0, 0).
// Returns the numbers kept.
AscCounts parse_asc(const uint8_t* image, size_t size, AscCounts counts, Vec3* vertices, Face* faces);

// The ASC text of the object (screenVertices, or object-space vertices while no frame has been
// drawn). Shows "Memory fail." and returns an empty block when the buffer cannot be had.
ByteBlock build_asc(const MeshStore& store);

// build_asc, then written to `path` through a temporary file. False when nothing was written,
// with the reason in `why` when given.
bool write_asc(const MeshStore& store, const std::string& path, std::string* why = nullptr);

}  // namespace tv
