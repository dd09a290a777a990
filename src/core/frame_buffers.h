// The pixel buffers, allocated once at start-up for the largest view, and the fixed bitmaps
// of the panel and the message strip.
#pragma once
#include <cstdint>
#include <vector>

#include "core/layout.h"
#include "core/memory.h"

namespace tv {

constexpr int kPanelWidth = 400, kPanelHeight = 990;
constexpr int kStripWidth = 500, kStripHeight = 30;
// Characters of the 8-pixel font the strip has room for after its 5-pixel margin.
constexpr size_t kStripChars = (kStripWidth - 5) / 8;

struct FrameBuffers {
  BufferSizes sizes{};
  uint8_t* areaHandleMask = nullptr;
  uint8_t* fragmentCount = nullptr;
  uint32_t* renderView = nullptr;
  float* nearestDepth = nullptr;
  void* depth = nullptr;  // i32 or f32 per pixel (four floats per pixel for weighted transparency)
  int32_t* pick = nullptr;
  // The first pickClearPixels entries of the pick buffer hold only -1: it was filled, and no
  // frame since could have written an id into it (the frame driver keeps this).
  size_t pickClearPixels = 0;
  // The window shows the panel bitmap as it was last copied whole, apart from the statistics
  // block that every frame redraws: no event has reached the window procedure since (every
  // other drawing into the panel, and every clear of the window, happens there). The main
  // loop clears it when it delivers an event; the frame driver sets it.
  bool panelShown = false;
  // A run that draws no frame has no window surface and takes no pointer event: nothing ever
  // shows the panel bitmap or reads it back (the knobs of the next-mesh picture are picked
  // from it), so nothing draws into it, and its pages are never touched.
  bool panelUnseen = false;
  uint8_t* shadowMask = nullptr;
  uint8_t* noiseVolume = nullptr;       // nine layers of 512 x 512 bytes
  uint8_t* generatorScratch = nullptr;  // work area of the pipe, the lattice and the builder

  // The rows below the buttons are drawn only by the statistics and the next-mesh picture.
  ZeroedArray<uint32_t> panel{size_t(kPanelWidth) * kPanelHeight};
  std::vector<uint32_t> messageStrip = std::vector<uint32_t>(size_t(kStripWidth) * kStripHeight);

  FrameBuffers() = default;
  FrameBuffers(const FrameBuffers&) = delete;
  FrameBuffers& operator=(const FrameBuffers&) = delete;
  ~FrameBuffers();
};

// Allocates the seven pixel buffers for a view of viewPixels pixels, then the noise volume,
// then the generator scratch. False when any block cannot be had (the caller stops).
bool allocate_frame_buffers(FrameBuffers& buffers, size_t viewPixels);
// The noise volume and the generator scratch alone, for a run that draws no frame: the
// pixel buffers stay null (their users test for that) and `sizes` all zero.
bool allocate_work_buffers(FrameBuffers& buffers);

}  // namespace tv
