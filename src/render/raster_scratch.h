// Per-frame work of the rasterisers, kept between frames so that a frame allocates only when
// the mesh has grown. Only the renderer reads or writes it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace tv {

class ShadowCaster;
// The caster comes with its own release, set where it is made, so that holding (and ending) the
// scratch needs nothing of the ray cast's code.
using KeptShadowCaster = std::unique_ptr<ShadowCaster, void (*)(ShadowCaster*)>;

// A face a part's pre-pass found covering pixels of the part, with what the shading pass reads
// of it again: its corners, their rounded screen positions and depths.
struct DrawnFace {
  uint32_t face;
  uint32_t vertex[3];
  uint32_t packed[3];
  float z[3];
};

// The face lists of one part of the frame: the faces whose bounding box touches it, and those its
// pre-pass found with pixels in it, in face order.
struct PartFaces {
  std::vector<uint32_t> touching;
  std::vector<DrawnFace> drawn;
};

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
  // The face lists of each part of the frame, by its index among the frame's parts (RasterParts),
  // then of each quadrant where a model shades whole quadrants; the thread that draws a part or
  // quadrant is the only one using its lists.
  std::vector<PartFaces> partFaces;
  // The "Ray shdows" frame's caster, kept while frames of that model follow one another so that
  // its build reuses the last one's memory; let go by a frame of any other model.
  KeptShadowCaster shadowCaster{nullptr, nullptr};
};

}  // namespace tv
