/*
 * Obtains the heap blocks behind FrameBuffers and releases them in its destructor; a failed
 * allocation only shows in the result, and the blocks already obtained stay with the object until
 * it is destroyed.
 */
#include "core/frame_buffers.h"

#include "core/memory.h"

namespace tv {

// Call on an object that holds no blocks yet: the pointers are overwritten without a release.
bool allocate_frame_buffers(FrameBuffers& f, size_t n) {
  f.sizes = buffer_sizes(n);
  f.areaHandleMask = alloc_array<uint8_t>(f.sizes.areaHandleMask);
  f.fragmentCount = alloc_array<uint8_t>(f.sizes.fragmentCount);
  f.renderView = static_cast<uint32_t*>(alloc_block(f.sizes.renderView));
  f.nearestDepth = static_cast<float*>(alloc_block(f.sizes.nearestDepth));
  f.depth = alloc_block(f.sizes.depth);
  f.pick = static_cast<int32_t*>(alloc_block(f.sizes.pick));
  f.shadowMask = alloc_array<uint8_t>(f.sizes.shadowMask);
  const bool work = allocate_work_buffers(f);
  return f.areaHandleMask && f.fragmentCount && f.renderView && f.nearestDepth && f.depth && f.pick &&
         f.shadowMask && work;
}

bool allocate_work_buffers(FrameBuffers& f) {
  f.noiseVolume = alloc_array<uint8_t>(kNoiseVolumeBytes);
  f.generatorScratch = alloc_array<uint8_t>(kGeneratorScratchBytes);
  return f.noiseVolume && f.generatorScratch;
}

FrameBuffers::~FrameBuffers() {
  // After allocate_work_buffers alone the seven pixel pointers are still null here, so
  // release_block must accept null.
  for (void* p : {(void*)areaHandleMask, (void*)fragmentCount, (void*)renderView, (void*)nearestDepth, depth,
                  (void*)pick, (void*)shadowMask, (void*)noiseVolume, (void*)generatorScratch})
    release_block(p);
}

}  // namespace tv
