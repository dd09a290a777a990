// Shadows (not built yet).
#include "render/shadows.h"

namespace tv {

// Does nothing yet: the plane keeps its coefficients.
void normalize_shadow_plane(Program&) {}

}  // namespace tv
