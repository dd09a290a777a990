// The images the renderer samples and the lights it lights with: texture image, bump map,
// environment map, spot map (512 x 512 each), the light set and light table, the spot light
// position and the texture scale. Built by src/files (procedural textures, pictures).
#pragma once
#include <cstdint>
#include <vector>

#include "core/types.h"

namespace tv {

constexpr int kImageSize = 512;
constexpr size_t kImageTexels = size_t(kImageSize) * kImageSize;

struct Images {
  std::vector<uint32_t> texture = std::vector<uint32_t>(kImageTexels);      // 0x00RRGGBB
  std::vector<uint32_t> environment = std::vector<uint32_t>(kImageTexels);
  std::vector<uint32_t> spot = std::vector<uint32_t>(kImageTexels);
  std::vector<uint8_t> bump = std::vector<uint8_t>(kImageTexels);
  float textureScale = 255.0f;
};

// Fields are filled in by the textures and lights code (src/files).
struct Lights {};

}  // namespace tv
