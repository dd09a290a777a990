// Overlays drawn over the frame: the markers of the element being edited.
#pragma once
#include "core/program.h"

namespace tv {

void draw_edit_markers(Program& program);

}  // namespace tv
