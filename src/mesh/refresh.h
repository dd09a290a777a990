// The two refresh sequences every command runs after it changes the mesh.
#pragma once
#include "core/mesh_store.h"
#include "mesh/texture_coords.h"

namespace tv {

// Dead faces, chunks (with unused vertices), fit, normals, texture coordinates, chunk sort,
// edges, then the reporter's refresh_done (statistics and panel).
void full_refresh(MeshStore& store, const TextureMapping& mapping);

// Chunks, fit, normals, texture coordinates, chunk sort and, unless form is 1, edges.
void prepare(MeshStore& store, const TextureMapping& mapping, int form);

}  // namespace tv
