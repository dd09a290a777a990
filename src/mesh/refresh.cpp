// The full refresh and Prepare. A step that meets "Memory fail." ends the sequence there:
// what ran before it stays, nothing after it uses the missing block, and the counts never
// exceed what the arrays hold (the renderer checks derived_ready()).
#include "mesh/refresh.h"

#include "core/fit.h"
#include "core/memory.h"
#include "mesh/chunk_order.h"
#include "mesh/chunks.h"
#include "mesh/dead_faces.h"
#include "mesh/edges.h"
#include "mesh/normals.h"
#include "mesh/texture_coords.h"

namespace tv {
namespace {

// Prepare works on the derived arrays as they are; an operation that added vertices or faces
// since they were allocated (or a failed allocation) would leave them too small, so they
// are made anew from the current counts first.
bool ensure_derived(MeshStore& s) {
  const bool fits = s.derived_ready() && s.vertexCount <= s.derivedVertexCapacity &&
                    s.faceCount <= s.derivedFaceCapacity;
  if (fits) return true;
  mesh_release(s, ReleaseMode::KeepBase);
  return mesh_allocation(s, AllocMode::DerivedOnly);
}

// Vertex normals and texture coordinates, unless nothing of the run reads them; either way
// the incidence list of the chunk detection is done with.
void shade_vertices(MeshStore& s, const TextureMapping& mapping, bool single) {
  if (s.shadingUnread) {
    release_incidence_list(s);
    return;
  }
  if (single) {
    compute_vertex_normals_single(s);
    release_incidence_list(s);
  } else {
    compute_vertex_normals(s);
  }
  compute_texture_coordinates(s, mapping);
}

// What a run that reads no edges keeps of them where new ones would be extracted: none, so
// no edge of the mesh before stays.
void drop_edges(MeshStore& s) {
  release_block(s.singleUseEdges);
  s.singleUseEdges = nullptr;
  install_edges(s, nullptr, 0, 0);
}

}  // namespace

void full_refresh(MeshStore& s, const TextureMapping& mapping) {
  check_store(s, StoreRules::Base, "before the full refresh");
  // A step that meets "Memory fail." leaves its work undone: then the store is only consistent.
  const unsigned long failures = allocation_failures();
  remove_dead_faces(s);
  mesh_release(s, ReleaseMode::KeepBase);
  if (!detect_chunks(s, ChunkForm::Full, true)) return;
  if (!mesh_allocation(s, AllocMode::DerivedOnly)) {
    release_incidence_list(s);
    return;
  }
  s.units.after_fit(fit_to_unit_cube(s.vertices, s.vertexCount, FitMode::Scale));
  if (!s.normalsAndEdgesUnread) compute_face_normals(s);
  shade_vertices(s, mapping, false);
  if (!sort_chunks(s)) return;
  if (!s.normalsAndEdgesUnread) extract_edges(s);
  check_store(s, allocation_failures() == failures ? StoreRules::Refreshed : StoreRules::Whole,
              "after the full refresh");
  s.reporter->refresh_done();
}

void prepare(MeshStore& s, const TextureMapping& mapping, PrepareForm form) {
  check_store(s, StoreRules::Base, "before prepare");
  if (!ensure_derived(s)) return;
  release_block(s.faceChunkIds);
  s.faceChunkIds = nullptr;
  s.chunkCount = 0;
  if (!detect_chunks(s, ChunkForm::Full, true)) return;
  s.units.after_fit(fit_to_unit_cube(s.vertices, s.vertexCount, FitMode::Scale));
  if (!s.normalsAndEdgesUnread) compute_face_normals(s);
  shade_vertices(s, mapping, s.vertexCount <= 100);
  if (!sort_chunks(s)) return;
  if (form == PrepareForm::WithEdges) {
    if (s.normalsAndEdgesUnread) drop_edges(s);
    else extract_edges(s);
  }
  // Without edges the form leaves the edges of the mesh before it.
  check_store(s, form == PrepareForm::WithEdges ? StoreRules::Whole : StoreRules::Base, "after prepare");
}

}  // namespace tv
