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

// One record of the light set: direction, then three colour quads (blue, green, red, fourth).
// The design's record is 38 bytes; the two trailing bytes are padding.
struct LightRecord {
  float direction[3];
  uint16_t q1[4], q2[4], q3[4];
  uint16_t pad;
};

// One light of the light table (64 bytes): unit direction (w = 0) and three float colour
// vectors, lanes blue, green, red, fourth.
struct alignas(16) TableLight {
  float direction[4];
  float q1[4], q2[4], q3[4];
};
static_assert(sizeof(TableLight) == 64);

// Fields are filled in by the textures and lights code (src/files); the initial values are the
// built-in ones (directions made unit length at start-up).
struct Lights {
  LightRecord lightSet[3] = {
      {{0.f, 0.f, -1.f}, {51, 71, 11, 0}, {15, 99, 17, 0}, {255, 255, 5, 0}, 0},
      {{-0.5f, -0.5f, -1.f}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
      {{0.5f, 0.5f, -1.f}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
  };
  TableLight lightTable[3] = {
      {{0.f, 0.f, -1.f, 0.f}, {50, 49, 44, 0}, {30, 41, 30, 0}, {235, 235, 5, 0}},
      {{-0.5f, -0.5f, -1.f, 0.f}, {32, 27, 17, 0}, {1, 1, 1, 0}, {253, 253, 235, 0}},
      {{0.5f, 0.5f, -1.f, 0.f}, {13, 1, 1, 0}, {7, 3, 7, 0}, {25, 255, 253, 0}},
  };
  // Light positions in screen space (x, y, z, unused); the first is the spot light position.
  alignas(16) float lightPositions[3][4] = {
      {-1500.f, -1500.f, -500.f, 0.f}, {-1091.8f, -1091.8f, -683.5f, 0.f}, {-1908.2f, -1908.2f, -683.5f, 0.f}};
};

}  // namespace tv
