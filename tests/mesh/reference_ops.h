// The mesh core as it was before the faster versions, kept as the reference the tests hold
// the new versions to: the same names and contracts as in src/mesh, in namespace
// tv::reference. Only the tests build it.
#pragma once
#include <cstdint>

#include "core/mesh_store.h"
#include "mesh/chunks.h"
#include "mesh/record_sort.h"
#include "mesh/refresh.h"
#include "mesh/topology.h"

namespace tv::reference {

void record_sort(uint32_t* records, uint32_t* scratch, uint32_t n);
void record_sort(KeyedRecord* records, KeyedRecord* scratch, uint32_t n);
uint32_t extract_edges(MeshStore& store);
void release_incidence_list(MeshStore& store);
bool detect_chunks(MeshStore& store, ChunkForm form, bool keep);
bool sort_chunks(MeshStore& store);
bool optimize_chunks(MeshStore& store);
void compute_face_normals(MeshStore& store);
void compute_vertex_normals(MeshStore& store);
void compute_vertex_normals_single(MeshStore& store);
void full_refresh(MeshStore& store, const TextureMapping& mapping);
void prepare(MeshStore& store, const TextureMapping& mapping, int form);
EdgeTopology build_edge_topology(const Face* faces, uint32_t nf, uint32_t nv);

}  // namespace tv::reference
