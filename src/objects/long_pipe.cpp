// The long pipe (not built yet).
#include "objects/long_pipe.h"

namespace tv {

// Does nothing yet: there is no pipe path.
void build_pipe_path(Program&) {}
// Does nothing yet: there are no control points to fit.
void fit_pipe_controls(Program&) {}
// Does nothing yet: sweeps nothing, so the store is left empty.
PipeCounts build_pipe(Program&) { return {}; }
// Does nothing yet: the editor draws nothing.
void draw_pipe_editor(Program&) {}
// Does nothing yet: no control point moves.
void write_back_pipe_point(Program&, uint32_t) {}

}  // namespace tv
