// The view state the renderer reads and the handlers change: rotation angles, zoom and the
// matrices built from them each frame.
#pragma once
#include <cstdint>
#include <vector>

#include "core/math.h"

namespace tv {

class ShadowCaster;

struct ViewState {
  uint32_t rotationAngles[3] = {0, 0, 0};  // 0: about y, 1: about z, 2: about x; 1/256 turns
  float zoomScale = 200.0f;
  Mat3 rotationMatrix{};
  Mat3 viewMatrix{};
  // The fragment buffer of the current "Depth peeling transparency" frame: allocated by its
  // pre-pass, released after the quadrant threads; null at any other time or when it could not
  // be had.
  float* fragmentBuffer = nullptr;
  // Per-frame work of the quadrant rasteriser, kept between frames so that a frame allocates
  // only when the mesh has grown: rounded screen positions (x low, y high, 16 bits each) and
  // per face the rows its bounding box spans (smallest y low, largest high, 16 bits each).
  std::vector<uint32_t> packedScreen;
  std::vector<uint32_t> faceRows;
  // Per quadrant, the largest nearest depth of each 8 x 8 tile after the pre-pass.
  std::vector<float> tileMaxDepth;
  // Per quadrant q, the faces touching it in face order: chunk c's faces start at
  // q * faceCount + c * 4096, quadrantChunkCounts[4 * c + q] of them.
  std::vector<uint32_t> quadrantFaces;
  std::vector<uint32_t> quadrantChunkCounts;
  // The shadow caster of the ray-cast frame while its quadrant threads run, else null; and the
  // reference switch that makes it test every face (tests and benchmarks).
  const ShadowCaster* shadowCaster = nullptr;
  bool rayCastBruteForce = false;
};

}  // namespace tv
