// The images the renderer samples and the lights it lights with: texture image, bump map,
// environment map, spot map (512 x 512 each), the picture file last read, the texture scale,
// the light set, the light table, the three light positions (the first is the spot light
// position) and the shadow plane. Built by src/files (procedural textures, lights, pictures).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/types.h"

namespace tv {

constexpr int kImageSize = 512;
constexpr size_t kImageTexels = size_t(kImageSize) * kImageSize;
constexpr uint32_t kTexelMask = 0x3FFFF;  // texel indices wrap modulo 2^18 where they are read

// The whole picture file as read by open_picture_file, in a block of size + 4,000 bytes
// (zero-filled slack after the file's bytes). Kept until the next picture is read.
struct PictureFile {
  uint8_t* data = nullptr;
  size_t size = 0;
  std::string path;  // the picture dialog's own path, separate from the object dialog's

  PictureFile() = default;
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;
  ~PictureFile() { release(); }
  void release() {
    release_block(data);
    data = nullptr;
    size = 0;
  }
};

// Zeroes until built: a run that draws no frame and presses no button that uses them never
// builds them, and the untouched arrays cost it no memory.
struct Images {
  ZeroedArray<uint32_t> texture{kImageTexels};      // 0x00RRGGBB
  ZeroedArray<uint32_t> environment{kImageTexels};  // 0xFFRRGGBB
  ZeroedArray<uint32_t> spot{kImageTexels};         // 0xFFRRGGBB
  ZeroedArray<uint8_t> bump{kImageTexels};          // heights
  float textureScale = 255.0f;
  PictureFile picture;
};

// Colour quads of the light set: lanes blue, green, red, fourth.
using Quad = std::array<uint16_t, 4>;

// One record of the light set. The fields sit at the byte offsets the lighting code was
// written against (direction 0, Q1 12, Q2 20, Q3 28, exponent 36); records are 40 bytes
// apart here because nothing reads the set as raw bytes.
struct LightRecord {
  Vec3 direction;  // unit length after start-up and after "ran. light"
  Quad q1, q2, q3;
  uint16_t exponent = 5;
};
static_assert(offsetof(LightRecord, q1) == 12 && offsetof(LightRecord, q2) == 20 &&
              offsetof(LightRecord, q3) == 28 && offsetof(LightRecord, exponent) == 36);

// One light of the light table, ready for four-wide loads: direction (w = 0) and the colour
// vectors q1, q2, q3 (lanes blue, green, red, fourth).
struct alignas(16) TableLight {
  float direction[4];
  float q1[4], q2[4], q3[4];
};
static_assert(sizeof(TableLight) == 64);

struct alignas(16) LightPosition {
  float v[4];  // x, y, z in screen space; the fourth lane is not read
};

constexpr int kLightCount = 3;

struct Lights {
  // Built-in light set: it lights the environment and spot maps (and draw model 0).
  std::array<LightRecord, kLightCount> set = {{
      {{0.0f, 0.0f, -1.0f}, {51, 71, 11, 0}, {15, 99, 17, 0}, {255, 255, 5, 0}, 5},
      {{-0.5f, -0.5f, -1.0f}, {1, 255, 1, 0}, {1, 1, 1, 0}, {255, 255, 255, 0}, 5},
      {{0.5f, 0.5f, -1.0f}, {13, 1, 1, 0}, {70, 30, 70, 0}, {25, 255, 255, 0}, 5},
  }};
  // Built-in light table: the draw models light with it. Directions are made unit length
  // at start-up.
  std::array<TableLight, kLightCount> table = {{
      {{0.0f, 0.0f, -1.0f, 0.0f}, {50, 49, 44, 0}, {30, 41, 30, 0}, {235, 235, 5, 0}},
      {{-0.5f, -0.5f, -1.0f, 0.0f}, {32, 27, 17, 0}, {1, 1, 1, 0}, {253, 253, 235, 0}},
      {{0.5f, 0.5f, -1.0f, 0.0f}, {13, 1, 1, 0}, {7, 3, 7, 0}, {25, 255, 253, 0}},
  }};
  // Recomputed from the table's directions at start-up, by "texture" and by "ran. light";
  // "rand. shd." moves x and y of the first one.
  std::array<LightPosition, kLightCount> positions = {{
      {{-1500.0f, -1500.0f, -500.0f, 0.0f}},
      {{-1091.8f, -1091.8f, -683.5f, 0.0f}},
      {{-1908.2f, -1908.2f, -683.5f, 0.0f}},
  }};
  // (a, b, c, 0), normalised once at start-up; "rand. shd." replaces a and b.
  alignas(16) float shadowPlane[4] = {0.5f, 0.5f, 1.0f, 0.0f};

  Vec3 spot_light_position() const { return {positions[0].v[0], positions[0].v[1], positions[0].v[2]}; }
  void set_spot_light_position(const Vec3& p) {
    positions[0].v[0] = p.x;
    positions[0].v[1] = p.y;
    positions[0].v[2] = p.z;
  }
};

}  // namespace tv
