// Shadows: the shadow plane and the projected and ray-cast shadows.
#pragma once
#include "core/program.h"
#include "render/raster.h"

namespace tv {

// Scales the shadow plane's coefficients by the reciprocal square root estimate of their
// squared length.
void normalize_shadow_plane(Program& program);

// Darkens the pixels of `region` that the faces' projections from the spot light onto the
// shadow plane cover, each pixel at most once per frame (the shadow mask). Called by each
// rasteriser thread with its own band or quadrant before it draws a face, and by the line
// models with the whole view.
void draw_projected_shadow(Program& program, Region region);

}  // namespace tv
