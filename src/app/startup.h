// The start-up sequence: processor limits, seeding, layout, compaction, buffers, window, and
// the one-time initialisation of every subsystem in its fixed order.
#pragma once
#include "core/program.h"

namespace tv {

// Runs start-up steps 2..21 on `program` (its platform and mesh reporter already set).
// hasSse42 is the processor test's result, passed in so that tests can start as if the
// processor lacked SSE4.2. Returns false when the window cannot be created. A failed buffer
// allocation is the fatal memory stop; a cancelled or unreadable object file ends the
// process there.
bool run_startup(Program& program, bool hasSse42);

// Steps 2 and 4..8 alone (no window, no subsystems): what tests of the layout need.
void startup_layout_and_buffers(Program& program, bool hasSse42);

}  // namespace tv
