// The long pipe: its control points on a ring and their fit are built; the sweep, the editor
// frame and the write-back of a dragged point are not built yet.
#include "objects/long_pipe.h"

#include <span>

#include "core/fit.h"
#include "objects/curves.h"

namespace tv {

void build_pipe_path(Program& program) {
  const uint32_t s = 2u << program.table.option(Id::LpSegsCn);
  program.shared.pipeSegments = s;
  // P0 keeps its value; P1 .. P3s+4 lie on the unit circle (the last three feed only the
  // sampled segment that is never shown).
  EditorState& e = program.editor;
  ring_points(kRingVector, e.controlPolygon.data() + 1, 3 * s + 4, false, program.random,
              std::span<int16_t>(e.jitterTable));
}

void fit_pipe_controls(Program& program) {
  const uint32_t n = 3 * program.shared.pipeSegments + 1;  // P0 .. P3s
  fit_to_unit_cube(program.editor.controlPolygon.data(), n, FitMode::Scale);
}

// Does nothing yet: sweeps nothing, so the store is left empty.
PipeCounts build_pipe(Program&) { return {}; }
// Does nothing yet: the editor draws nothing.
void draw_pipe_editor(Program&) {}
// Does nothing yet: no control point moves.
void write_back_pipe_point(Program&, uint32_t) {}

}  // namespace tv
