// The long pipe's editor frame, drawn in place of the object while "Long pipe" is "edit", and
// the write-back of a dragged control point when its drag ends.
#pragma once
#include <cstdint>

#include "render/frame_parts.h"
#include "objects/long_pipe.h"

namespace tv {

// The editor frame into the render view and the pick buffer (both cleared by the caller): the
// curve's samples as white pixels, the control polygon in green, a yellow marker with the
// point's number for every control point. The object in the store, counts included, stays as
// it is (it is the one "calc" replaces and its undo gives back). The curve is sampled from
// `pipe`; returns the curve it drew.
PipeCurve draw_pipe_editor(const FrameParts& frame, PipeParts pipe);

// What the statistics block shows while the editor is: the samples of the chain (q s for
// Bezier, 3 q s for B-spline) and the control points (3 s + 1).
struct PipeEditorFigures {
  uint32_t samples = 0, controlPoints = 0;
};
PipeEditorFigures pipe_editor_figures(const SharedValues& shared, const CommandTable& table);

// Moves pipe control point `index` (0 .. 3s) to where the last editor frame showed it, at its
// own depth: its screen point less the view centre through the inverse view matrix.
void write_back_pipe_point(const FrameParts& frame, uint32_t index);

}  // namespace tv
