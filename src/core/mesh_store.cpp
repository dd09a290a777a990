// Allocation, release and validation of the mesh store's arrays.
#include "core/mesh_store.h"

#include "core/memory.h"

namespace tv {

namespace {

template <class T>
void release(T*& p) {
  release_block(p);
  p = nullptr;
}

template <class T>
bool allocate(T*& p, size_t bytes) {
  p = static_cast<T*>(alloc_block(bytes));
  return p != nullptr;
}

bool allocate_base(MeshStore& s) {
  const uint32_t nv = capacity_for(s.vertexCount), nf = capacity_for(s.faceCount);
  if (allocate(s.vertices, size_t(nv) * 12 + 40) && allocate(s.faces, size_t(nf) * 12 + 65536)) {
    s.vertexCapacity = nv;
    s.faceCapacity = nf;
    return true;
  }
  release(s.vertices);
  release(s.faces);
  s.vertexCount = s.faceCount = 0;
  s.vertexCapacity = s.faceCapacity = 0;
  return false;
}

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
  const uint32_t nv = capacity_for(s.vertexCount), nf = capacity_for(s.faceCount);
  const size_t edgeBytes = size_t(nf) * 24 + 65536;
  bool ok = allocate(s.edges, edgeBytes) && allocate(s.faceNormals, size_t(nf) * 12 + 65536) &&
            allocate(s.viewFaceNormals, size_t(nf) * 12 + 65536) &&
            allocate(s.vertexNormals, size_t(nv) * 12 + 65536) &&
            allocate(s.viewVertexNormals, size_t(nv) * 12 + 65536) &&
            allocate(s.screenVertices, size_t(nv) * 12 + 65536) &&
            allocate(s.texelCoords, size_t(nv) * 4 + 20) && allocate(s.texCoords, size_t(nv) * 8 + 40);
  if (!ok) {
    release_derived(s);
    s.edgeCount = 0;
    return false;
  }
  s.derivedVertexCapacity = nv;
  s.derivedFaceCapacity = nf;
  s.edgeCapacity = uint32_t((edgeBytes - 65536) / 8);
  s.edgeCount = 0;
  return true;
}

}  // namespace

bool mesh_allocation(MeshStore& s, AllocMode mode) {
  bool ok = true;
  switch (mode) {
    case AllocMode::Renew: {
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

void install_base_arrays(MeshStore& s, Vec3* vertices, uint32_t vertexCapacity, uint32_t vertexCount, Face* faces,
                         uint32_t faceCapacity, uint32_t faceCount) {
  if (s.vertices != vertices) release_block(s.vertices);
  if (s.faces != faces) release_block(s.faces);
  s.topologyCache.reset();
  s.vertices = vertices;
  s.faces = faces;
  s.vertexCapacity = vertexCapacity;
  s.faceCapacity = faceCapacity;
  s.vertexCount = vertexCount;
  s.faceCount = faceCount;
}

void install_edges(MeshStore& s, Edge* edges, uint32_t edgeCount, uint32_t capacity) {
  if (s.edges != edges) release_block(s.edges);
  s.edges = edges;
  s.edgeCount = edgeCount;
  s.edgeCapacity = capacity;
}

MeshStore::~MeshStore() { mesh_release(*this, ReleaseMode::All); }

const char* validate(const MeshStore& s) {
  if (s.vertexCount > s.vertexCapacity) return "vertexCount exceeds the vertex capacity";
  if (s.faceCount > s.faceCapacity) return "faceCount exceeds the face capacity";
  if (s.faceCount && !s.faces) return "faces missing";
  if (s.vertexCount && !s.vertices) return "vertices missing";
  for (uint32_t i = 0; i < s.faceCount; ++i)
    for (int k = 0; k < 3; ++k)
      if (s.faces[i][k] >= s.vertexCount) return "face index not below vertexCount";
  if (s.faceNormals && s.faceCount > s.derivedFaceCapacity) return "faceCount exceeds the derived face capacity";
  if (s.vertexNormals && s.vertexCount > s.derivedVertexCapacity)
    return "vertexCount exceeds the derived vertex capacity";
  if (s.edges && s.edgeCount > s.edgeCapacity) return "edgeCount exceeds the edge capacity";
  if (!s.edges && s.edgeCount) return "edgeCount without edges";
  for (uint32_t i = 0; s.edges && i < s.edgeCount; ++i)
    if (s.edges[i].lo > s.edges[i].hi || s.edges[i].hi >= s.vertexCount) return "edge not ordered or out of range";
  if (s.faceChunkIds)
    for (uint32_t i = 0; i < s.faceCount; ++i)
      if (s.faceChunkIds[i] == 0 || s.faceChunkIds[i] > s.chunkCount) return "chunk id out of range";
  return "";
}

}  // namespace tv
