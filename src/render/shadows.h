// Shadows: the shadow plane and the projected and ray-cast shadows.
#pragma once
#include "core/program.h"

namespace tv {

// Scales the shadow plane's coefficients by the reciprocal square root estimate of their
// squared length.
void normalize_shadow_plane(Program& program);

}  // namespace tv
