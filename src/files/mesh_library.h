// The calls between the program and its mesh-library module, a shared object of our own that
// holds every use of assimp. The program opens it only when a file needs the library (glTF, a
// PLY/OFF/OBJ file its own readers leave, a PLY or ASCII STL save), so that the many runs
// that never do are spared mapping the library and its dependencies at start.
// Plain C types only: the two sides are built apart and meet through dlopen.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// Where the module hands its results; every call is made before the module's call returns.
struct TvMeshSink {
  void* context;
  // One mesh of the file: its vertices (x, y, z floats) and its triangles (three vertex
  // numbers each, every one below vertexCount); lines, points and faces naming vertices the
  // mesh does not have are left out.
  void (*mesh)(void* context, const float* xyz, uint32_t vertexCount, const uint32_t* corners,
               uint32_t triangleCount);
  // One written file, by the name the exporter gave it.
  void (*file)(void* context, const char* name, const char* bytes, size_t size);
  // The library's words when a read or a write fails.
  void (*error)(void* context, const char* text);
};

// Results of the calls.
enum : int { kTvMeshFailed = 0, kTvMeshOk = 1, kTvMeshThrew = 2 };

struct TvMeshLibrary {
  uint32_t version;  // kTvMeshLibraryVersion: a module from another build is refused
  // Reads the file at `path` (from `bytes` unless `fromPath`, the extension naming the
  // format), triangulated, node transforms applied, every triangle mesh to sink->mesh.
  int (*read)(const char* path, const uint8_t* bytes, size_t size, const char* extension, int fromPath,
              const TvMeshSink* sink);
  // Writes the triangles with the exporter `exporterId` under `path`, in memory: every file
  // it makes to sink->file.
  int (*write)(const char* exporterId, const char* path, const float* xyz, uint32_t vertexCount,
               const uint32_t* corners, uint32_t triangleCount, const TvMeshSink* sink);
};

constexpr uint32_t kTvMeshLibraryVersion = 1;
// The module's one exported symbol and its file name.
#define TV_MESH_LIBRARY_ENTRY "torvane_mesh_library"
#define TV_MESH_LIBRARY_FILE "torvane-mesh-library.so"
const TvMeshLibrary* torvane_mesh_library(void);
}
