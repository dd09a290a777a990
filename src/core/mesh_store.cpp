// Allocation, release and validation of the mesh store's arrays.
#include "core/mesh_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/memory.h"

namespace tv {

namespace {

template <class T>
void release(T*& p) {
  // Clearing the pointer afterwards marks the array absent and makes a second release harmless.
  release_block(p);
  p = nullptr;
}

// Allocates array `a` for the capacities in `c`; false when there is no memory for it.
bool allocate(MeshStore& s, StoreArray a, const StoreCounts& c) {
  const StoreArrayInfo& info = store_array(a);
  // The block the pointer held before is not freed here, so the array must be absent on entry. A
  // failed allocation stores null.
  info.set(s, static_cast<uint8_t*>(alloc_block(info.block_bytes(c))));
  return info.data(s) != nullptr;
}

bool allocate_base(MeshStore& s) {
  StoreCounts c;
  c.vertexCapacity = capacity_for(s.vertexCount), c.faceCapacity = capacity_for(s.faceCount);
  if (allocate(s, StoreArray::Vertices, c) && allocate(s, StoreArray::Faces, c)) {
    s.vertexCapacity = c.vertexCapacity;
    s.faceCapacity = c.faceCapacity;
    return true;
  }
  // Faces are not tried when vertices fail, yet both are released, and the counts go to zero so
  // that they describe no absent arrays.
  release(s.vertices);
  release(s.faces);
  s.vertexCount = s.faceCount = 0;
  s.vertexCapacity = s.faceCapacity = 0;
  return false;
}

// Leaves edgeCount alone; both callers zero it, since validate rejects a count without edges.
void release_derived(MeshStore& s) {
  release(s.edges);
  release(s.faceNormals);
  release(s.viewFaceNormals);
  release(s.vertexNormals);
  release(s.viewVertexNormals);
  release(s.screenVertices);
  release(s.texelCoords);
  release(s.texCoords);
  s.derivedVertexCapacity = s.derivedFaceCapacity = 0;
  s.edgeCapacity = 0;
}

bool allocate_derived(MeshStore& s) {
  StoreCounts c;
  c.derivedVertexCapacity = capacity_for(s.vertexCount), c.derivedFaceCapacity = capacity_for(s.faceCount);
  // 12 faces give a face capacity of 30000 and so room for 90000 edges.
  c.edgeCapacity = first_edge_capacity(c.derivedFaceCapacity);
  bool ok = true;
  for (StoreArray a : {StoreArray::Edges, StoreArray::FaceNormals, StoreArray::ViewFaceNormals, StoreArray::VertexNormals,
                       StoreArray::ViewVertexNormals, StoreArray::ScreenVertices, StoreArray::TexelCoords,
                       StoreArray::TexCoords})
    if (!(ok = allocate(s, a, c))) break;
  // Releasing a null pointer does nothing, so one call undoes a run that stopped at any of the
  // eight arrays.
  if (!ok) {
    release_derived(s);
    s.edgeCount = 0;
    return false;
  }
  s.derivedVertexCapacity = c.derivedVertexCapacity;
  s.derivedFaceCapacity = c.derivedFaceCapacity;
  s.edgeCapacity = c.edgeCapacity;
  s.edgeCount = 0;
  return true;
}

}  // namespace

// Sizes come from the counts already in the store, so those must be set first. With All or Renew,
// a base failure skips the derived step, while a derived failure keeps the new base arrays and
// their counts.
bool mesh_allocation(MeshStore& s, AllocMode mode) {
  bool ok = true;
  switch (mode) {
    case AllocMode::Renew: {
      // The full release zeroes both counts, which size the new arrays, so they are saved and put
      // back around it.
      const uint32_t nv = s.vertexCount, nf = s.faceCount;
      mesh_release(s, ReleaseMode::All);
      s.vertexCount = nv;
      s.faceCount = nf;
      [[fallthrough]];
    }
    case AllocMode::All:
      ok = allocate_base(s) && allocate_derived(s);
      break;
    case AllocMode::BaseOnly:
      ok = allocate_base(s);
      break;
    case AllocMode::DerivedOnly:
      ok = allocate_derived(s);
      break;
  }
  if (!ok) report_memory_fail(*s.reporter);
  return ok;
}

// KeepBase also leaves the two result sets and the topology cache in place; the cache depends on
// the faces, which stay.
void mesh_release(MeshStore& s, ReleaseMode mode) {
  if (mode == ReleaseMode::All) {
    release(s.vertices);
    release(s.faces);
    s.vertexCapacity = s.faceCapacity = 0;
    s.topologyCache.reset();
  }
  release_derived(s);
  release(s.faceChunkIds);
  release(s.chunkRanges);
  release(s.singleUseEdges);
  release(s.incidenceStart);
  release(s.incidenceFaces);
  s.edgeCount = 0;
  s.chunkCount = 0;
  if (mode == ReleaseMode::All) {
    s.vertexCount = s.faceCount = 0;
    clear_result_sets(s);
  }
}

void clear_result_sets(MeshStore& s) {
  release(s.collidedEdges);
  release(s.insideVertices);
  s.collidedEdgeCount = 0;
  s.insideVertexCount = 0;
}

// The caller owns both blocks until they are installed. Empty lists still get blocks of the
// minimum capacity, so their copy tests true.
BaseCopy copy_base_arrays(const Vec3* vertices, uint32_t vertexCount, const Face* faces, uint32_t faceCount) {
  BaseCopy c;
  c.vertices = alloc_array<Vec3>(capacity_for(vertexCount), kVerticesSlack);
  c.faces = c.vertices ? alloc_array<Face>(capacity_for(faceCount), kFacesSlack) : nullptr;
  // Null faces covers both failures: no vertices block, or a vertices block that must be freed.
  if (!c.faces) {
    release_block(c.vertices);
    return {};
  }
  if (vertexCount) std::copy(vertices, vertices + vertexCount, c.vertices);
  if (faceCount) std::copy(faces, faces + faceCount, c.faces);
  c.vertexCount = vertexCount, c.faceCount = faceCount;
  return c;
}

// The capacities are worked out again with capacity_for and must match what copy_base_arrays
// allocated. Test the copy first, as a failed one would replace the store's blocks with null.
void install_base_copy(MeshStore& s, const BaseCopy& c) {
  install_base_arrays(s, c.vertices, capacity_for(c.vertexCount), c.vertexCount, c.faces, capacity_for(c.faceCount),
                      c.faceCount);
}

void install_base_arrays(MeshStore& s, Vec3* vertices, uint32_t vertexCapacity, uint32_t vertexCount, Face* faces,
                         uint32_t faceCapacity, uint32_t faceCount) {
  // The store's own block may be passed back with a new count; it must not be freed then.
  if (s.vertices != vertices) release_block(s.vertices);
  if (s.faces != faces) release_block(s.faces);
  // Dropped even when the blocks are the same, as the faces in them may have changed.
  s.topologyCache.reset();
  s.vertices = vertices;
  s.faces = faces;
  s.vertexCapacity = vertexCapacity;
  s.faceCapacity = faceCapacity;
  s.vertexCount = vertexCount;
  s.faceCount = faceCount;
}

void install_edges(MeshStore& s, Edge* edges, uint32_t edgeCount, uint32_t capacity) {
  // Only the edges are replaced: the sets with one bit per edge keep their old size.
  if (s.edges != edges) release_block(s.edges);
  s.edges = edges;
  s.edgeCount = edgeCount;
  s.edgeCapacity = capacity;
}

MeshStore::~MeshStore() { mesh_release(*this, ReleaseMode::All); }

const char* validate_base(const MeshStore& s) {
  if (s.vertexCount > s.vertexCapacity) return "vertexCount exceeds the vertex capacity";
  if (s.faceCount > s.faceCapacity) return "faceCount exceeds the face capacity";
  if (s.faceCount && !s.faces) return "faces missing";
  if (s.vertexCount && !s.vertices) return "vertices missing";
  // Runs after the capacity and null checks, so each read stays inside the faces block.
  for (uint32_t i = 0; i < s.faceCount; ++i)
    for (int k = 0; k < 3; ++k)
      if (s.faces[i][k] >= s.vertexCount) return "face index not below vertexCount";
  return "";
}

const char* validate(const MeshStore& s) {
  if (const char* broken = validate_base(s); *broken) return broken;
  // An absent array breaks no rule, so its capacity is compared only when it is present.
  if (s.faceNormals && s.faceCount > s.derivedFaceCapacity) return "faceCount exceeds the derived face capacity";
  if (s.vertexNormals && s.vertexCount > s.derivedVertexCapacity)
    return "vertexCount exceeds the derived vertex capacity";
  if (s.edges && s.edgeCount > s.edgeCapacity) return "edgeCount exceeds the edge capacity";
  if (!s.edges && s.edgeCount) return "edgeCount without edges";
  // Equal ends pass; only lo above hi is refused. With hi below vertexCount, lo is in range too.
  for (uint32_t i = 0; s.edges && i < s.edgeCount; ++i)
    if (s.edges[i].lo > s.edges[i].hi || s.edges[i].hi >= s.vertexCount) return "edge not ordered or out of range";
  // Ids start at 1: with chunkCount 3, ids 1 to 3 pass and 0 fails.
  if (s.faceChunkIds)
    for (uint32_t i = 0; i < s.faceCount; ++i)
      if (s.faceChunkIds[i] == 0 || s.faceChunkIds[i] > s.chunkCount) return "chunk id out of range";
  return "";
}

const char* validate_refreshed(const MeshStore& s) {
  if (const char* broken = validate(s); *broken) return broken;
  std::vector<uint8_t> used(s.vertexCount, 0);
  for (uint32_t i = 0; i < s.faceCount; ++i) {
    const Face& f = s.faces[i];
    if (f.a == f.b || f.b == f.c || f.a == f.c) return "dead face after a refresh";
    used[f.a] = used[f.b] = used[f.c] = 1;
  }
  if (std::find(used.begin(), used.end(), 0) != used.end()) return "unused vertex after a refresh";
  // Ids 1, 1, 2 pass; 1, 2, 1 fail.
  for (uint32_t i = 1; s.faceChunkIds && i < s.faceCount; ++i)
    if (s.faceChunkIds[i] < s.faceChunkIds[i - 1]) return "faces not in chunk order after a refresh";
  return "";
}

#if TORVANE_CHECKS
void check_store(const MeshStore& s, StoreRules rules, const char* where) {
  const char* broken = rules == StoreRules::Base    ? validate_base(s)
                       : rules == StoreRules::Whole ? validate(s)
                                                    : validate_refreshed(s);
  if (!*broken) return;
  std::fprintf(stderr, "mesh store check failed %s: %s\n", where, broken);
  // abort runs no destructors, so the broken store is not released on the way out.
  std::abort();
}
#endif

}  // namespace tv
