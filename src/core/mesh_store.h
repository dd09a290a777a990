// The mesh store: the one current object, its derived data and the per-frame arrays the
// renderer fills. Arrays are zero-filled blocks sized C(n) = max(n, 30000) elements plus slack,
// so vector code may read and write 16 bytes at a time past the last element.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/fit.h"
#include "core/reporter.h"
#include "core/types.h"

namespace tv {

constexpr uint32_t kMinimumCapacity = 30000;
constexpr uint32_t capacity_for(uint32_t n) { return n > kMinimumCapacity ? n : kMinimumCapacity; }

// Bytes after the last element of each of the store's blocks. The vector arrays are read and
// written 16 bytes at a time, 4 bytes past an element; the rest is the room that lets common
// small edits go without a reallocation. An operation that builds a block to install in the
// store gives it the store's slack.
constexpr size_t kVerticesSlack = 40;
constexpr size_t kFacesSlack = 65536;
constexpr size_t kVectorArraySlack = 65536;  // face and vertex normals, view normals, screen vertices
constexpr size_t kTexelCoordsSlack = 20;
constexpr size_t kTexCoordsSlack = 40;
constexpr size_t kEdgesSlack = 65536;
constexpr size_t kSingleUseEdgesSlack = 1024;
constexpr size_t kFaceChunkIdsSlack = 20;
constexpr size_t kChunkRangesSlack = 200;
constexpr size_t kCollidedEdgesSlack = 32;
constexpr size_t kInsideVerticesSlack = 30;

// The edges' first block holds three edges per face of the face capacity.
constexpr uint32_t first_edge_capacity(uint32_t faceCapacity) { return 3 * faceCapacity; }

// The bytes of a bit set over n items as the store allocates it.
constexpr size_t collided_edges_bytes(uint32_t edgeCount) { return edgeCount / 8 + kCollidedEdgesSlack; }
constexpr size_t inside_vertices_bytes(uint32_t vertexCount) { return vertexCount / 8 + kInsideVerticesSlack; }
constexpr size_t single_use_edges_bytes(uint32_t edgeCount) { return edgeCount / 8 + kSingleUseEdgesSlack; }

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

  // Set for runs that draw no frame: only the renderer and displacement (a panel button, so
  // never in such a run) read vertex normals and texture coordinates, so the refresh leaves
  // them unset and their pages are never touched.
  bool shadingUnread = false;
  // Set as well for runs whose steps read nothing of the object but its vertices and faces
  // (checks, loads and saves): the refresh leaves the face normals and the edges unset too.
  bool normalsAndEdgesUnread = false;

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

// The numbers the store's blocks are sized by: the counts, and the capacities in elements as
// allocated.
struct StoreCounts {
  uint32_t vertexCount = 0, faceCount = 0, edgeCount = 0, chunkCount = 0;
  uint32_t vertexCapacity = 0, faceCapacity = 0, derivedVertexCapacity = 0, derivedFaceCapacity = 0, edgeCapacity = 0;
};
// The numbers of anything that names them as the store does: the store, or the values of an
// object's state the undo history keeps.
template <class Holder>
constexpr StoreCounts store_counts(const Holder& h) {
  StoreCounts c;
  c.vertexCount = h.vertexCount, c.faceCount = h.faceCount, c.edgeCount = h.edgeCount, c.chunkCount = h.chunkCount;
  c.vertexCapacity = h.vertexCapacity, c.faceCapacity = h.faceCapacity;
  c.derivedVertexCapacity = h.derivedVertexCapacity, c.derivedFaceCapacity = h.derivedFaceCapacity;
  c.edgeCapacity = h.edgeCapacity;
  return c;
}

// The store's arrays: first the twelve that hold the object's state (in this order the undo
// history keeps them), then the three the renderer fills every frame.
enum class StoreArray : uint8_t {
  Vertices, Faces,
  FaceNormals, VertexNormals, TexelCoords, TexCoords,
  Edges, SingleUseEdges,
  FaceChunkIds, ChunkRanges,
  CollidedEdges,
  InsideVertices,
  ViewFaceNormals, ViewVertexNormals, ScreenVertices,
};
constexpr int kStateArrays = 12;
constexpr int kStoreArrays = 15;

// One array of the store: where it is, its element size (0: a bit set, one bit per element),
// which number sizes its block and which its part that holds the state, and its slack.
struct StoreArrayInfo {
  StoreArray id;
  uint8_t* (*data)(const MeshStore&);
  void (*set)(MeshStore&, uint8_t*);  // installs a block (no release of the one it replaces)
  uint32_t elementBytes;
  uint32_t StoreCounts::*blockElements;
  uint32_t StoreCounts::*usedElements;
  uint32_t unusedFirst;  // elements before the first that holds the state (chunk record 0)
  size_t slack;

  // The bytes the store allocates the array with for `c`, slack included.
  constexpr size_t block_bytes(const StoreCounts& c) const {
    const size_t n = c.*blockElements;
    return (elementBytes ? n * elementBytes : n / 8) + slack;
  }
  // The bytes that hold the state for `c` (the rest is capacity).
  constexpr size_t used_bytes(const StoreCounts& c) const {
    const size_t n = size_t(c.*usedElements) + unusedFirst;
    return elementBytes ? n * elementBytes : (n + 7) / 8;
  }
};

namespace store_detail {
template <auto Member>
uint8_t* data(const MeshStore& m) {
  return reinterpret_cast<uint8_t*>(m.*Member);
}
template <auto Member>
void set(MeshStore& m, uint8_t* p) {
  using Pointer = std::remove_reference_t<decltype(m.*Member)>;
  m.*Member = reinterpret_cast<Pointer>(p);
}
template <auto Member>
constexpr StoreArrayInfo row(StoreArray id, uint32_t elementBytes, uint32_t StoreCounts::*block,
                             uint32_t StoreCounts::*used, size_t slack, uint32_t unusedFirst = 0) {
  return {id, &data<Member>, &set<Member>, elementBytes, block, used, unusedFirst, slack};
}
using enum StoreArray;
using C = StoreCounts;
using M = MeshStore;
inline constexpr StoreArrayInfo kRows[] = {
    // array                                    element           sized by                  holds the state     slack
    row<&M::vertices>(Vertices,                 sizeof(Vec3),     &C::vertexCapacity,        &C::vertexCount, kVerticesSlack),
    row<&M::faces>(Faces,                       sizeof(Face),     &C::faceCapacity,          &C::faceCount,   kFacesSlack),
    row<&M::faceNormals>(FaceNormals,           sizeof(Vec3),     &C::derivedFaceCapacity,   &C::faceCount,   kVectorArraySlack),
    row<&M::vertexNormals>(VertexNormals,       sizeof(Vec3),     &C::derivedVertexCapacity, &C::vertexCount, kVectorArraySlack),
    row<&M::texelCoords>(TexelCoords,           sizeof(TexelPair), &C::derivedVertexCapacity, &C::vertexCount, kTexelCoordsSlack),
    row<&M::texCoords>(TexCoords,               sizeof(TexPair),  &C::derivedVertexCapacity, &C::vertexCount, kTexCoordsSlack),
    row<&M::edges>(Edges,                       sizeof(Edge),     &C::edgeCapacity,          &C::edgeCount,   kEdgesSlack),
    row<&M::singleUseEdges>(SingleUseEdges,     0,                &C::edgeCount,             &C::edgeCount,   kSingleUseEdgesSlack),
    row<&M::faceChunkIds>(FaceChunkIds,         sizeof(uint16_t), &C::faceCount,             &C::faceCount,   kFaceChunkIdsSlack),
    row<&M::chunkRanges>(ChunkRanges,           sizeof(ChunkRange), &C::chunkCount,          &C::chunkCount,  kChunkRangesSlack, 1),
    row<&M::collidedEdges>(CollidedEdges,       0,                &C::edgeCount,             &C::edgeCount,   kCollidedEdgesSlack),
    row<&M::insideVertices>(InsideVertices,     0,                &C::vertexCount,           &C::vertexCount, kInsideVerticesSlack),
    row<&M::viewFaceNormals>(ViewFaceNormals,   sizeof(Vec3),     &C::derivedFaceCapacity,   &C::faceCount,   kVectorArraySlack),
    row<&M::viewVertexNormals>(ViewVertexNormals, sizeof(Vec3),   &C::derivedVertexCapacity, &C::vertexCount, kVectorArraySlack),
    row<&M::screenVertices>(ScreenVertices,     sizeof(Vec3),     &C::derivedVertexCapacity, &C::vertexCount, kVectorArraySlack),
};
}  // namespace store_detail

inline constexpr const StoreArrayInfo (&kStoreArrayInfo)[kStoreArrays] = store_detail::kRows;

constexpr bool rows_in_array_order() {
  for (int a = 0; a < kStoreArrays; ++a)
    if (int(kStoreArrayInfo[a].id) != a) return false;
  return true;
}
static_assert(rows_in_array_order(), "the table lists the arrays in their order");

constexpr const StoreArrayInfo& store_array(StoreArray a) { return kStoreArrayInfo[int(a)]; }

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

// New vertex and face blocks of the store's capacities and slack holding copies of the given
// lists, ready for install_base_copy; both null (nothing held) when either cannot be had.
struct BaseCopy {
  Vec3* vertices = nullptr;
  Face* faces = nullptr;
  uint32_t vertexCount = 0, faceCount = 0;
  explicit operator bool() const { return faces != nullptr; }
};
BaseCopy copy_base_arrays(const Vec3* vertices, uint32_t vertexCount, const Face* faces, uint32_t faceCount);
// Installs the copy as the object (install_base_arrays); the store owns its blocks after.
void install_base_copy(MeshStore& store, const BaseCopy& copy);

// Installs a new edges block, releasing the old one.
void install_edges(MeshStore& store, Edge* edges, uint32_t edgeCount, uint32_t capacity);

// The store's rules. Each returns an empty string when they hold, else a description of the
// first broken one.
// validate_base: the counts within the base capacities, every face index below vertexCount.
const char* validate_base(const MeshStore& store);
// validate: validate_base, and the derived arrays' capacities, the edges (ordered, in range,
// within their capacity) and the chunk ids in range.
const char* validate(const MeshStore& store);
// validate_refreshed: validate, and what a full refresh leaves: no dead face, every vertex used
// by a face, the faces in ascending chunk order.
const char* validate_refreshed(const MeshStore& store);

// Which of the rules above a check holds the store to.
enum class StoreRules { Base, Whole, Refreshed };

// Debug and sanitizer builds (TORVANE_CHECKS) check the store where operations hand it on:
// when new vertex and face blocks are installed (the readers, the builders and the operations
// that make new blocks) and before and after the refresh sequences, which every command that
// changes the mesh runs. A broken rule ends the process with the rule and `where` on stderr.
// Release builds leave the calls out.
#if TORVANE_CHECKS
void check_store(const MeshStore& store, StoreRules rules, const char* where);
#else
inline void check_store(const MeshStore&, StoreRules, const char*) {}
#endif

}  // namespace tv
