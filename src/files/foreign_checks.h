// Checks made on a mesh file before the mesh library reads it, for the cases the library
// handles badly: a PLY header that ends early (the library waits on it for ever) or counts
// more elements than the file can hold, and a glTF node graph that is no tree or places more
// faces than memory holds (the library expands every path through it). Each runs in time
// linear in the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tv {

// Empty when the PLY header is whole and its counts fit the file; else why not.
std::string check_ply_header(const uint8_t* bytes, size_t size);

struct GltfCheck {
  std::string error;     // empty when the node graph is a forest the library can expand
  uint64_t faces = 0;    // triangles the expansion makes, every mesh counted at each node placing it
  bool parsed = false;   // false when the JSON could not be read (the library then says why)
  std::vector<std::string> bufferFiles;  // the buffers' addresses (uri), as written
};
// The JSON of a .gltf file, or of the first chunk of a .glb (`binary`).
GltfCheck check_gltf_graph(const uint8_t* bytes, size_t size, bool binary);

}  // namespace tv
