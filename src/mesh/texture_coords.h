// Texture coordinates of every vertex for the four mappings, into texCoords and texelCoords.
#pragma once
#include <cstdint>

#include "core/mesh_store.h"

namespace tv {

// What texture coordinates are computed with: the "tex. mapp." option (0 "p.xy", 1 "p.xz",
// 2 "p.yz", 3 "sph.") and the texture scale. The one in force is scene/texture_mapping.h's.
struct TextureMapping {
  uint8_t kind = 0;
  float scale = 255.0f;
};

// u, v per vertex (x, y, z), k = 0.5 * scale:
//   kind 0 "p.xy": (x k + 256, y k + 256)    kind 1 "p.xz": (y k + 256, z k + 256)
//   kind 2 "p.yz": (z k + 256, y k + 256)    kind 3 "sph.": (256 + 256 atan2(x, z) / 2pi,
//                                                           256 + 256 atan2(y, |p|) / pi)
// texCoords gets (u, v); texelCoords gets them rounded to nearest (ties to even), saturated
// to 16 bits (non-numbers give 0). Does nothing when the arrays are absent.
void compute_texture_coordinates(MeshStore& store, const TextureMapping& mapping);

}  // namespace tv
