// The texture mapping in force: the "tex. mapp." option and the texture scale, as every
// refresh and the frame's settings take it.
#pragma once
#include "core/command_table.h"
#include "core/images.h"
#include "mesh/texture_coords.h"

namespace tv {

inline TextureMapping texture_mapping(const CommandTable& table, float textureScale) {
  return {table.option(Id::TexMapp), textureScale};
}
inline TextureMapping texture_mapping(const CommandTable& table, const Images& images) {
  return texture_mapping(table, images.textureScale);
}

}  // namespace tv
