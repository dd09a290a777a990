// The renderer's per-frame entry: draws the mesh store with the current settings into the
// render view, the depth buffer and the pick buffer.
#pragma once
#include "core/program.h"

namespace tv {

void render_frame(Program& program);

}  // namespace tv
