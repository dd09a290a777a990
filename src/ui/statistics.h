// The statistics block of the panel.
#pragma once
#include "core/program.h"

namespace tv {

// Redraws the statistics block in the panel bitmap (no copy to the window).
void redraw_statistics(Program& program);

}  // namespace tv
