// The 3DS chunk format: the walk that counts and loads triangle meshes, and the writer.
// Only vertex positions and face index triples are exchanged; names, materials, smoothing,
// mapping, cameras and lights are skipped on reading and never written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/mesh_store.h"
#include "core/types.h"
#include "files/save_file.h"

namespace tv {

namespace chunk_id {
constexpr uint16_t Main = 0x4D4D, Editor = 0x3D3D, NamedObject = 0x4000, TriMesh = 0x4100,
                   VertexList = 0x4110, FaceList = 0x4120;
}

struct ObjectCounts {
  uint32_t vertexCount = 0;
  uint32_t faceCount = 0;
  uint32_t objectCount = 0;  // mesh objects with a face list
  bool truncated = false;    // the main chunk runs past the end of the file
  uint32_t cornersJoined = 0;  // corners that became one vertex with an earlier one
  uint32_t facesDropped = 0;   // faces counted in the file but not kept (a missing vertex, ...)
};

// The message-strip line for a truncated file.
constexpr const char* kTruncated3dsMessage = "3DS file truncated: only its complete objects were read";

// Walks the chunks of a 3DS image and counts what load_3ds will copy. An image that does not
// start with the main chunk holds nothing. Bytes after the main chunk are ignored; a main
// chunk longer than the image marks a truncated file (`truncated`), of which the objects
// whose lists are complete are read. Each mesh takes its vertex and face lists in either
// order. Bounded by the image: an object whose lists run past its end is dropped whole (the
// walk then stops), and faces with an index at or above their object's vertex count are not
// counted. So the totals never exceed size / 12 vertices and size / 8 faces, whatever the
// counts in the file say.
ObjectCounts count_3ds(const uint8_t* image, size_t size);

// The same walk, copying: vertices unchanged (12 bytes each), faces as u32 indices shifted by
// the vertices of the objects before them, flags dropped, out-of-range faces dropped. The
// destinations need room for count_3ds's totals. A truncated file shows
// kTruncated3dsMessage through `reporter`. Returns the totals copied.
ObjectCounts load_3ds(const uint8_t* image, size_t size, Vec3* vertices, Face* faces,
                      Reporter& reporter = silent_reporter());

// Builds the bytes of a 3DS file of the object: the `screenVertices` (the projected object of
// the last frame; object-space `vertices` while no frame has been drawn) and the faces.
// An object of at most 65,535 vertices and faces is one mesh object; a larger one is written
// as several, each with its own vertex range and indices from 0, a new one starting at every
// chunk boundary (when chunk ids are present) and whenever one would pass 65,535 vertices or
// faces. Shows "Memory fail." and returns an empty block when the buffer cannot be had.
ByteBlock build_3ds(const MeshStore& store);

// build_3ds, then the bytes written to `path` (replacing an older file only once they are all
// written). False when nothing was written, with the reason in `why` when given.
bool write_3ds(const MeshStore& store, const std::string& path, std::string* why = nullptr);

}  // namespace tv
