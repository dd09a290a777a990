// Draw models 17 to 21 and the extra passes of 19 and 20: the pre-passes that are not the
// nearest-depth one, the fragment store pass per part of a quadrant, the main-pass spans and the
// per-frame clean-up. The quadrant rasteriser calls these in this order every frame of a model >= 15.
#pragma once
#include <cstdint>
#include <vector>

#include "render/raster_work.h"
#include "render/raster.h"

namespace tv {

struct FrameParts;

// Pre-pass of depth peeling (Prepass::FragmentStore), after the fragment count buffer is cleared: on the parallel
// runner's four workers this frame's shared quadrant work (sized by the caller) and the
// fragment counts part by part, then on the calling thread the fragment buffer. The pointer
// table is left holding, in the entry of each half row's first pixel, the first slot of that
// half row; run_quadrant_prepass lays out the rest. The parts are left to be handed out again.
// Other models return at once. A fragment buffer that cannot be had shows "Memory fail." and
// leaves the frame to be drawn without the peeling passes.
void run_transparency_prepass(const FrameParts& frame, const FrameSettings& settings, RasterWork& work);

// The same pre-pass inside the quadrant rasteriser's own workers, so the frame starts its threads
// once: begin_fragment_counts on the calling thread before the workers start (releases a buffer
// a frame left behind); then in every worker, after share_raster_work, count_fragments_of_parts
// counts the parts it claims in the parts' first round, listing in each part's
// RasterScratch::partFaces the faces with pixels in it; the worker that counts the last part lays
// out the fragment buffer, and every worker waits for it. A buffer that cannot be had is left
// null (the caller shows "Memory fail." on its own thread).
void begin_fragment_counts(const FrameParts& frame, const FrameSettings& settings);
void count_fragments_of_parts(const FrameParts& frame, RasterWork& work);

// Per part of a quadrant, before its faces are shaded: the clear of the part's four depth layers
// and the four-layer depth pre-pass of weighted transparency over the part (a pixel's four
// nearest depths do not depend on the order of its fragments, so the parts give the same layers
// as one pass over the view), or, for depth
// peeling, the layout of the part's slot arrays (pointer-table entries and slots filled with 60000.1)
// followed by the fragment store pass. `target` is the span target of the part (region = the
// part's); the shared quadrant work must be this frame's. Other models return at once.
// With `faces`, a pass that ran leaves in faces->drawn, in face order, the faces that have pixels
// in the part (the only ones the main pass draws anything of) and returns true; otherwise false.
// listed: faces->drawn holds that list already (count_fragments_of_parts made it), and the
// fragment store pass walks only those faces.
bool run_quadrant_prepass(const FrameParts& frame, const FrameSettings& settings, const RasterPart& part,
                          const SpanTarget& target, PartFaces* faces = nullptr, bool listed = false);

// The main-pass span of draw models 17 to 21; nullptr draws nothing (for instance depth peeling
// without its fragment buffer, or the ray-cast frame). Called once per part; may also set target.pass.
// broadcast: where the lights are broadcast once for the part's four-pixel spans (target.lights4
// points there afterwards); it must outlive the part's shading.
FloatSpan transparency_span(const FrameParts& frame, const FrameSettings& settings, SpanTarget& target,
                            Lights4& broadcast);

// After the quadrant threads have ended: releases the fragment buffer of the frame.
void finish_transparency(const FrameParts& frame);

}  // namespace tv
