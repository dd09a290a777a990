// Texture coordinates of every vertex for the four mappings, into texCoords and texelCoords.
#pragma once
#include "core/command_table.h"
#include "core/images.h"
#include "core/mesh_store.h"
#include "mesh/refresh.h"

namespace tv {

// u, v per vertex (x, y, z), k = 0.5 * scale:
//   kind 0 "p.xy": (x k + 256, y k + 256)    kind 1 "p.xz": (y k + 256, z k + 256)
//   kind 2 "p.yz": (z k + 256, y k + 256)    kind 3 "sph.": (256 + 256 atan2(x, z) / 2pi,
//                                                           256 + 256 atan2(y, |p|) / pi)
// texCoords gets (u, v); texelCoords gets them rounded to nearest (ties to even), saturated
// to 16 bits (non-numbers give 0). Does nothing when the arrays are absent.
void compute_texture_coordinates(MeshStore& store, const TextureMapping& mapping);

// The mapping in force: the "tex. mapp." option and the texture scale.
inline TextureMapping texture_mapping(const CommandTable& table, const Images& images) {
  return {table.option(Id::TexMapp), images.textureScale};
}

}  // namespace tv
