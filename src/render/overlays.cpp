// Overlays (not built yet).
#include "render/overlays.h"

namespace tv {

// Does nothing yet: no marker is drawn.
void draw_edit_markers(Program&) {}

}  // namespace tv
