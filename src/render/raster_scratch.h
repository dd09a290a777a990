// Per-frame work of the rasterisers, kept between frames so that a frame allocates only when
// the mesh has grown. Only the renderer reads or writes it.
#pragma once
#include <cstdint>
#include <vector>

namespace tv {

struct RasterScratch {
  // The fragment buffer of the current "Depth peeling transparency" frame: allocated by its
  // pre-pass, released after the quadrant threads; null at any other time or when it could not
  // be had.
  float* fragmentBuffer = nullptr;
  // Rounded screen positions (x low, y high, 16 bits each) and per face the rows its bounding
  // box spans (smallest y low, largest high, 16 bits each).
  std::vector<uint32_t> packedScreen;
  std::vector<uint32_t> faceRows;
  // Per quadrant, the largest nearest depth of each 8 x 8 tile after the pre-pass.
  std::vector<float> tileMaxDepth;
  // Per quadrant q, the faces touching it in face order: chunk c's faces start at
  // q * faceCount + c * 4096, quadrantChunkCounts[4 * c + q] of them.
  std::vector<uint32_t> quadrantFaces;
  std::vector<uint32_t> quadrantChunkCounts;
};

}  // namespace tv
