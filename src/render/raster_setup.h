// The set-up both rasterisers share: the per-frame light inputs of the spans, the regions of
// the band and quadrant threads, and the span target of a thread's region.
#pragma once
#include "core/images.h"
#include "render/frame_settings.h"
#include "render/raster.h"

namespace tv {

struct FrameParts;

LightInputs light_inputs_from(const Lights& lights);

// Region of band b (0, 1; anything else: the whole view) and of quadrant q (0..3).
Region band_region(int viewWidth, int viewHeight, int band);
Region quadrant_region(int viewWidth, int viewHeight, int quadrant);

// The SpanTarget of a rasteriser thread drawing `region` of this frame.
SpanTarget make_span_target(const FrameParts& frame, const FrameSettings& settings, Region region,
                            const LightInputs& lights);

}  // namespace tv
