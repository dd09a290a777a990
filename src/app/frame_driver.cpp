// The frame driver: the frame's clears (only those a frame needs), the drawing, the rotation
// step, and the copies of the view, the panel and the message strip to the window.
#include "app/frame_driver.h"

#include <algorithm>
#include <functional>

#include "core/draw.h"
#include "core/parallel.h"
#include "objects/long_pipe.h"
#include "platform/platform.h"
#include "render/check_marks.h"
#include "render/overlays.h"
#include "render/pipe_editor.h"
#include "render/render_frame.h"
#include "ui/feedback.h"
#include "ui/mesh_tools.h"
#include "ui/next_mesh_picture.h"
#include "ui/panel.h"
#include "ui/statistics.h"
#include "ui/undo.h"

namespace tv {
namespace {

constexpr const char* kDrawModelNames[kDrawModelNameCount] = {
    "Spot light",
    "Flat Shading",
    "Gouraud Shading",
    "Spherical Environment Mapping",
    "Bump Mapping",
    "Texture Maping",
    "Gouraud Shading and Texture Mapping",
    "Double Texture Mapping",
    "Bump and Texture Mapping Pararell",
    "Gouraud Shaded Line",
    "Flat Shading",
    "Textured Line - Env. Mapping",
    "Textured Line",
    "Simple line without z coord. interp.",
    "Nodes of object",
    "Real Phongs Shading",
    "Tex. with bilinear filtering + Phong",
    "Glass like rendering",
    "Glass + texture mapping rendering",
    "Weighted transparency",
    "Depth peeling transparency",
    "Fur rendering",
    "Ray casted shadows",
};

}  // namespace

const char* draw_model_name(int model) {
  return model >= 0 && model < kDrawModelNameCount ? kDrawModelNames[model] : "";
}

void advance_rotation(Program& program) {
  const CommandTable& t = program.table;
  uint32_t* angles = program.view.rotationAngles;
  if ((t.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit) || (t.mode<RotaryAxis>(Id::Rotary) == RotaryAxis::Custom)) {
    // Set, not accumulated: the last drag offset stays in force after the release.
    angles[0] = uint32_t(program.pointer.dragOffset.y) & 0xFF;
    angles[1] = uint32_t(program.pointer.dragOffset.x) & 0xFF;
  } else if ((t.mode<RunMode>(Id::RunStop) == RunMode::Run) && (t.mode<EditMode>(Id::EditMesh) == EditMode::Off)) {
    const int axis = t.option(Id::Rotary);  // "y   " angle 0, "z   " angle 1, "x   " angle 2
    angles[axis] = (angles[axis] + 1) & 0xFF;
  }
}

namespace {

// Whether a frame with these settings may write ids into the pick buffer: the markers of the
// edited elements, of the pipe's points, of the lattice and of the next mesh, the chunk ids
// of "Show chunk" and the repair tools' marks. Every overlay counts, so that no writer of ids
// is missed; the plain draw models write none.
bool may_write_pick_ids(const FrameSettings& s, bool pipeEditor) {
  return pipeEditor || s.edit != EditMode::Off || s.lattice != LatticeMode::Off || s.nextMesh != NextMeshMode::Off ||
         s.chunkMarkers || s.valence || s.collidedEdges || s.insideVertexMarks || s.targetArea;
}

// The pick buffer filled with -1, unless it still holds only -1 from an earlier fill.
void clear_pick_buffer(FrameBuffers& b, size_t pixels, bool mayWrite) {
  if (!b.pick) return;
  if (b.pickClearPixels < pixels || mayWrite) {
    parallel_for(kRunnerParts, [&](uint32_t param) {
      const Slice part = quarter_slice(uint32_t(pixels), param);
      fill_streaming(reinterpret_cast<uint32_t*>(b.pick) + part.begin, 0xFFFFFFFFu, part.end - part.begin);
    });
  }
  b.pickClearPixels = mayWrite ? 0 : pixels;
}

// The view's copy to the window (6 MB at the largest view) in four bands of rows on the
// workers, which together move it at several times the pace of one thread.
void copy_view(Program& program) {
  const Layout& l = program.layout;
  const uint32_t* view = program.buffers.renderView;
  Platform& platform = *program.platform;
  parallel_for(kRunnerParts, [&](uint32_t param) {
    const Slice rows = quarter_slice(uint32_t(l.viewHeight), param);
    if (rows.end > rows.begin)
      platform.copy_bitmap(view + size_t(rows.begin) * l.viewWidth, l.viewWidth, l.viewWidth, int(rows.end - rows.begin),
                           0, 30 + int(rows.begin));
  });
}

// The panel, whole unless the window still shows it as last copied: then only the statistics
// block, which the frame has just redrawn.
void copy_panel_as_needed(Program& program) {
  if (!program.platform) return;
  FrameBuffers& b = program.buffers;
  if (!b.panelShown) {
    copy_panel(program);
    b.panelShown = true;
    return;
  }
  const int first = program.layout.statisticsRow;
  const int rows = std::min(first + kStatisticsBlockRows, program.layout.panelRows()) - first;
  if (rows > 0)
    program.platform->copy_bitmap(b.panel.data() + size_t(first) * kPanelWidth, kPanelWidth, kPanelWidth, rows,
                                  program.layout.viewWidth, first);
}

}  // namespace

void drive_frame(Program& program) {
  const Layout& l = program.layout;
  FrameBuffers& b = program.buffers;
  const size_t pixels = size_t(l.viewWidth) * l.viewHeight;
  const CommandTable& t = program.table;
  const FrameSettings settings = resolve_frame_settings(program);
  const bool pipeEditor = t.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit;
  clear_pick_buffer(b, pixels, may_write_pick_ids(settings, pipeEditor));
  // render_frame fills the view with its draw model's background itself (unless "mot. blur"
  // is on), so only the pipe editor draws on this clear.
  if (b.renderView && !settings.motionBlur && pipeEditor) fill_streaming(b.renderView, 0u, pixels);
  if (pipeEditor) {
    draw_pipe_editor(frame_parts(program), pipe_parts(program));
    redraw_statistics(program);  // the counts of the curve
  } else {
    const bool submitting = t.option(Id::SubmitObj) != 0;
    // "Submit obj" is momentary: once the frame has baked it, it switches itself off.
    if (render_frame(frame_parts(program), settings)) program.table[Id::SubmitObj].current = 0;
    settle_pending_step(program);  // a drag's step is taken once the frame has baked it
    redraw_statistics(program);
    // The frame baked "Submit obj" and put the knobs back to their defaults.
    if (submitting && t.option(Id::SubmitObj) == 0) {
      redraw_next_mesh_picture(program);
      redraw_panel(program, true);
    }
  }
  // While the pipe editor is shown the store's counts describe the curve and the pick buffer
  // holds its markers: the markers of the edited mesh element wait.
  if (settings.edit != EditMode::Off && !pipeEditor) draw_edit_markers(frame_parts(program), settings);
  if (!pipeEditor) draw_check_marks(frame_parts(program));
  draw_report_overlay(program);
  advance_rotation(program);
  if (program.platform && b.renderView) copy_view(program);
  copy_panel_as_needed(program);
  // The draw-model name, unless a command's note or a button's help stands in its place.
  show_message(program, strip_text(program, draw_model_name(settings.drawModel)).c_str());
}

}  // namespace tv
