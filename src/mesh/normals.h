// Face and vertex normals in object space.
#pragma once
#include "core/mesh_store.h"

namespace tv {

// faceNormals[f] = normalised (B - A) x (C - A), normalised with the reciprocal square root
// estimate. A face of zero area (or with non-finite corners) gets the zero vector.
void compute_face_normals(MeshStore& store);

// Threaded form: four workers over quarters of the vertices, each summing the face normals
// of its vertices through the store's incidence list, then the list is released. Without a
// list the workers fall back to the single-threaded scan over their ranges.
void compute_vertex_normals(MeshStore& store);

// Single-threaded form: for every vertex a scan over all face corners (quadratic; meant for
// at most 100 vertices). A vertex used by no face, or whose face normals cancel, gets the
// zero vector.
void compute_vertex_normals_single(MeshStore& store);

}  // namespace tv
