// The long pipe: a tube swept along a control polygon that the user edits on screen.
#pragma once
#include <cstdint>

#include "core/program.h"

namespace tv {

// Rebuilds the pipe's control points on a ring for the current segment count.
void build_pipe_path(Program& program);
// Fits the pipe's 3 * segments + 1 control points into the unit cube.
void fit_pipe_controls(Program& program);
// Sweeps the tube into the store's arrays (allocated by the caller for 20000 vertices and
// faces); returns the vertex and face counts it made.
struct PipeCounts {
  uint32_t vertexCount = 0, faceCount = 0;
};
PipeCounts build_pipe(Program& program);
// The editor frame: curve, control polygon and markers in the render view and pick buffer.
void draw_pipe_editor(Program& program);
// Moves pipe control point `index` to where its screen marker was dragged.
void write_back_pipe_point(Program& program, uint32_t index);

}  // namespace tv
