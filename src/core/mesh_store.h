// The mesh store: the one current object, its derived data and the per-frame arrays the
// renderer fills. Arrays are zero-filled blocks sized C(n) = max(n, 30000) elements plus slack,
// so vector code may read and write 16 bytes at a time past the last element.
#pragma once
#include <cstdint>
#include <memory>

#include "core/fit.h"
#include "core/reporter.h"
#include "core/types.h"

namespace tv {

constexpr uint32_t kMinimumCapacity = 30000;
constexpr uint32_t capacity_for(uint32_t n) { return n > kMinimumCapacity ? n : kMinimumCapacity; }

// One chunk's record in chunkRanges (16 bytes).
struct ChunkRange {
  uint32_t faceCount, vertexCount, firstVertex, firstFace;
};
static_assert(sizeof(ChunkRange) == 16);

// Modes of mesh allocation: every array, the vertices and faces only, the derived arrays only,
// or a full release followed by every array.
enum class AllocMode { All, BaseOnly, DerivedOnly, Renew };

// The half-edge topology of the faces kept for the commands that read it (mesh/topology.h).
struct TopologyCache;

// Modes of mesh release: every array, or all but the vertices and faces.
enum class ReleaseMode { All, KeepBase };

struct MeshStore {
  uint32_t vertexCount = 0;
  uint32_t faceCount = 0;

  Vec3* vertices = nullptr;
  Face* faces = nullptr;
  Vec3* faceNormals = nullptr;
  Vec3* viewFaceNormals = nullptr;
  Vec3* vertexNormals = nullptr;
  Vec3* viewVertexNormals = nullptr;
  Vec3* screenVertices = nullptr;
  TexelPair* texelCoords = nullptr;
  TexPair* texCoords = nullptr;

  Edge* edges = nullptr;
  uint32_t edgeCount = 0;
  uint8_t* singleUseEdges = nullptr;
  uint32_t edgeSurplus = 0;

  uint16_t* faceChunkIds = nullptr;  // absent until chunk detection
  uint32_t chunkCount = 0;
  ChunkRange* chunkRanges = nullptr;

  uint8_t* collidedEdges = nullptr;  // absent until collided-edge detection
  uint32_t collidedEdgeCount = 0;
  uint8_t* insideVertices = nullptr;  // absent until inside-vertex marking
  uint32_t insideVertexCount = 0;

  int32_t editParticle = -1;

  // The units of the file the object was read from (see FileUnits): kept up to date by every
  // fit of `vertices`, so a save can write the file's own coordinates.
  FileUnits units;

  // The vertex-face incidence list (kept from chunk detection to the vertex normals).
  // For vertex v its faces are incidenceFaces[incidenceStart[v] .. incidenceStart[v + 1]).
  uint32_t* incidenceStart = nullptr;
  uint32_t* incidenceFaces = nullptr;

  // Capacities in elements of the arrays as allocated (C(n) of the counts at allocation time).
  uint32_t vertexCapacity = 0;  // vertices
  uint32_t faceCapacity = 0;    // faces
  uint32_t derivedVertexCapacity = 0;  // vertexNormals .. texCoords
  uint32_t derivedFaceCapacity = 0;    // faceNormals, viewFaceNormals
  uint32_t edgeCapacity = 0;           // edges

  // The faces' half-edge topology as last built (mesh/topology.h: shared_edge_topology), kept
  // while the faces stay as they are; installing base arrays or releasing them drops it.
  mutable std::shared_ptr<TopologyCache> topologyCache;

  // Where progress messages and "Memory fail." boxes go.
  Reporter* reporter = &silent_reporter();

  MeshStore() = default;
  MeshStore(const MeshStore&) = delete;
  MeshStore& operator=(const MeshStore&) = delete;
  ~MeshStore();

  // True when every per-frame and derived array the renderer reads is present.
  bool derived_ready() const {
    return vertices && faces && faceNormals && viewFaceNormals && vertexNormals && viewVertexNormals &&
           screenVertices && texelCoords && texCoords;
  }
};

// Sizes the arrays of `mode` from the current counts and allocates them zero-filled.
// On failure shows "Memory fail.", releases what this call allocated, leaves the failed
// arrays absent (counts set to 0 when the base arrays are missing) and returns false.
bool mesh_allocation(MeshStore& store, AllocMode mode);

// Frees the arrays in a fixed order; KeepBase keeps vertices, faces and both counts.
// Also frees faceChunkIds, chunkRanges and the incidence list.
void mesh_release(MeshStore& store, ReleaseMode mode);

// Releases the two result sets (collided edges, inside vertices) and makes them absent.
// The caller also sets "Mark in vr" and "Ma Coll Ed" back to "off ".
void clear_result_sets(MeshStore& store);

// Installs new vertex and face blocks (capacities in elements) with their counts, releasing
// the blocks they replace. Derived arrays are left as they are.
void install_base_arrays(MeshStore& store, Vec3* vertices, uint32_t vertexCapacity, uint32_t vertexCount,
                         Face* faces, uint32_t faceCapacity, uint32_t faceCount);

// Installs a new edges block, releasing the old one.
void install_edges(MeshStore& store, Edge* edges, uint32_t edgeCount, uint32_t capacity);

// Consistency checks used by tests after every operation: indices below vertexCount, counts
// within the capacities, chunk ids in range. Returns an empty string when all hold, else
// a description of the first broken rule.
const char* validate(const MeshStore& store);

}  // namespace tv
