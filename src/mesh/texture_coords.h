// Texture coordinates of every vertex for the four mappings, into texCoords and texelCoords.
#pragma once
#include "core/mesh_store.h"
#include "mesh/refresh.h"

namespace tv {

void compute_texture_coordinates(MeshStore& store, const TextureMapping& mapping);

}  // namespace tv
