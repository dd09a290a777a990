// Shadows: the shadow plane and the projected shadow.
#pragma once
#include "render/frame_parts.h"
#include "render/raster.h"

namespace tv {

// Scales the shadow plane's coefficients by the reciprocal square root estimate of their
// squared length.
void normalize_shadow_plane(Lights& lights);

// Darkens the pixels that the faces' projections from the spot light onto the shadow plane
// cover, each pixel at most once per frame (the shadow mask). `owner` is the band or quadrant
// of the rasteriser thread (the line models: the whole view); a face none of whose projected
// vertices lies in the owner's columns or rows is skipped. Only the pixels of `part`, a piece
// of the owner, are drawn: a thread that draws its region in parts calls this once per part,
// and the image is the same however the region is cut.
void draw_projected_shadow(const FrameParts& frame, Region owner, Region part);
inline void draw_projected_shadow(const FrameParts& frame, Region region) { draw_projected_shadow(frame, region, region); }

}  // namespace tv
