// The two refresh sequences every command runs after it changes the mesh.
#pragma once
#include <cstdint>

#include "core/mesh_store.h"

namespace tv {

// What texture coordinates are computed with: the "tex. mapp." option (0 "p.xy", 1 "p.xz",
// 2 "p.yz", 3 "sph.") and the texture scale.
struct TextureMapping {
  uint8_t kind = 0;
  float scale = 255.0f;
};

// Dead faces, chunks (with unused vertices), fit, normals, texture coordinates, chunk sort,
// edges, then the reporter's refresh_done (statistics and panel).
void full_refresh(MeshStore& store, const TextureMapping& mapping);

// Prepare with the edges extracted anew, or without them (after a change that keeps every
// edge, such as moving vertices or turning faces).
enum class PrepareForm : uint8_t { WithEdges, WithoutEdges };

// Chunks, fit, normals, texture coordinates, chunk sort and, for WithEdges, edges.
void prepare(MeshStore& store, const TextureMapping& mapping, PrepareForm form);

}  // namespace tv
