// The long pipe: a tube swept along a chain of cubic segments whose control points the user
// drags on screen. This file holds the control points on their ring, their fit, the curve in
// view pixels that the editor shows and "calc" sweeps, and the sweep itself; the editor's
// drawing and the write-back of a dragged point live with the renderer (render/pipe_editor.h).
#pragma once
#include <cstdint>

#include "objects/object_parts.h"
#include "objects/curves.h"

namespace tv {

// Rebuilds the pipe's control points on a ring for the current segment count.
void build_pipe_path(PipeParts pipe);
// Fits the pipe's 3 * segments + 1 control points into the unit cube.
void fit_pipe_controls(PipeParts pipe);

// The curve of one editor frame.
struct PipeCurve {
  uint32_t sampled = 0;    // samples written to the generator scratch
  uint32_t shown = 0;      // the leading samples the editor plots
  uint32_t lastPoint = 0;  // the last control point with a marker and a line to it: 3s
};
// Builds the view matrices from the rotation angles and the zoom, places the control points
// in view pixels (editor.pipeScreenPoints, with the grabbed point moved by the drag) and
// samples the chain into the generator scratch. Allocates nothing.
PipeCurve sample_pipe_curve(PipeParts pipe);

// "calc": sweeps a 9-sided tube of radius 6 * the "set ap tol" index along the curve into the
// store's arrays (allocated by the caller for 20000 vertices and faces) and returns the counts
// it made. Rings whose spokes come out as non-numbers (three collinear samples) take the turn
// of their nearest good neighbour, so the tube stays finite; `degenerate` says that happened.
struct PipeCounts {
  uint32_t vertexCount = 0, faceCount = 0;
  bool degenerate = false;
};
PipeCounts build_pipe(PipeParts pipe);

// The number of rings "calc" makes: (s - 1) q for Bezier, (3s - 2) q for B-spline.
uint32_t pipe_ring_count(uint32_t segments, uint32_t steps, CurveKind kind);

// The strip note shown after "calc" mended a degenerate pipe.
extern const char* const kDegeneratePipeNote;

}  // namespace tv
