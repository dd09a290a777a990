// The two refresh sequences every command runs after it changes the mesh.
#pragma once
#include "core/mesh_store.h"
#include "mesh/texture_coords.h"

namespace tv {

// Dead faces, chunks (with unused vertices), fit, normals, texture coordinates, chunk sort,
// edges, then the reporter's refresh_done (statistics and panel). What the store marks as
// unread (MeshStore::shadingUnread, normalsAndEdgesUnread) is left unset.
void full_refresh(MeshStore& store, const TextureMapping& mapping);

// Prepare with the edges extracted anew, or without them (after a change that keeps every
// edge, such as moving vertices or turning faces).
enum class PrepareForm : uint8_t { WithEdges, WithoutEdges };

// Chunks, fit, normals, texture coordinates, chunk sort and, for WithEdges, edges.
void prepare(MeshStore& store, const TextureMapping& mapping, PrepareForm form);

}  // namespace tv
