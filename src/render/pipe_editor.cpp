// The long pipe's editor frame and the write-back of a dragged control point.
#include "render/pipe_editor.h"

#include "render/lines.h"
#include "render/overlays.h"
#include "render/render_frame.h"

namespace tv {

PipeCurve draw_pipe_editor(const FrameParts& frame, PipeParts pipe) {
  const PipeCurve curve = sample_pipe_curve(pipe);
  const int w = frame.layout.viewWidth, h = frame.layout.viewHeight;
  uint32_t* view = frame.buffers.renderView;
  const Vec3* screen = frame.editor.pipeScreenPoints.data();
  if (view && curve.sampled) {
    const Vec3* samples = reinterpret_cast<const Vec3*>(frame.buffers.generatorScratch);
    for (uint32_t i = 0; i < curve.shown; ++i) {
      // Saturating rounding: a sample that is not a number lands far outside and is skipped.
      const int32_t x = line_coordinate(samples[i].x), y = line_coordinate(samples[i].y);
      if (x >= 0 && x < w && y >= 0 && y < h) view[size_t(y) * w + x] = 0x00FFFFFF;
    }
    RunTarget target;
    target.view = view;
    target.width = w;
    target.height = h;
    target.colour = 0x0000FF00;
    for (uint32_t i = 0; i < curve.lastPoint; ++i) {
      LineEnd a, b;
      a.x = line_coordinate(screen[i].x), a.y = line_coordinate(screen[i].y), a.z = screen[i].z;
      b.x = line_coordinate(screen[i + 1].x), b.y = line_coordinate(screen[i + 1].y), b.z = screen[i + 1].z;
      draw_line(a, b, RunKind::Constant, target);
    }
  }
  draw_point_markers(frame, screen, curve.lastPoint);
  return curve;
}

PipeEditorFigures pipe_editor_figures(const SharedValues& shared, const CommandTable& table) {
  const uint32_t s = shared.pipeSegments, q = shared.pipeSteps;
  return {table.option(Id::PipeCurve) == 0 ? q * s : 3 * q * s, 3 * s + 1};
}

void write_back_pipe_point(const FrameParts& frame, uint32_t index) {
  // Only the points that carry markers can be grabbed; a stale grab is ignored.
  if (index > 3 * frame.shared.pipeSegments) return;
  unproject_vertex(frame.layout, frame.view, index, frame.editor.pipeScreenPoints.data(),
                   frame.editor.controlPolygon.data());
}

}  // namespace tv
