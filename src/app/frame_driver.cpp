// The frame driver.
#include "app/frame_driver.h"

#include <algorithm>

#include "platform/platform.h"
#include "render/overlays.h"
#include "render/pipe_editor.h"
#include "render/render_frame.h"
#include "ui/feedback.h"
#include "ui/mesh_tools.h"
#include "ui/next_mesh_picture.h"
#include "ui/panel.h"
#include "ui/statistics.h"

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

void drive_frame(Program& program) {
  const Layout& l = program.layout;
  FrameBuffers& b = program.buffers;
  const size_t pixels = size_t(l.viewWidth) * l.viewHeight;
  const CommandTable& t = program.table;
  const FrameSettings settings = resolve_frame_settings(program);
  if (b.pick) std::fill_n(b.pick, pixels, -1);
  if (b.renderView && !settings.motionBlur) std::fill_n(b.renderView, pixels, 0u);
  if (t.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit) {
    draw_pipe_editor(program);
    redraw_statistics(program);  // the counts of the curve
  } else {
    const bool submitting = t.option(Id::SubmitObj) != 0;
    render_frame(program, settings);
    redraw_statistics(program);
    // The frame baked "Submit obj" and put the knobs back to their defaults.
    if (submitting && t.option(Id::SubmitObj) == 0) {
      redraw_next_mesh_picture(program);
      redraw_panel(program, true);
    }
  }
  // While the pipe editor is shown the store's counts describe the curve and the pick buffer
  // holds its markers: the markers of the edited mesh element wait.
  const bool pipeEditor = t.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit;
  if (settings.edit != EditMode::Off && !pipeEditor) draw_edit_markers(program, settings);
  draw_report_overlay(program);
  advance_rotation(program);
  if (program.platform && b.renderView)
    program.platform->copy_bitmap(b.renderView, l.viewWidth, l.viewWidth, l.viewHeight, 0, 30);
  copy_panel(program);
  // The draw-model name, unless a command's note or a button's help stands in its place.
  show_message(program, strip_text(program, draw_model_name(settings.drawModel)).c_str());
}

}  // namespace tv
