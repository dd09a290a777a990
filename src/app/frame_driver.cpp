// The frame driver.
#include "app/frame_driver.h"

#include <algorithm>

#include "objects/long_pipe.h"
#include "platform/platform.h"
#include "render/overlays.h"
#include "render/render_frame.h"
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
  } else {
    render_frame(program, settings);
    redraw_statistics(program);
  }
  if (settings.edit != EditMode::Off) draw_edit_markers(program);
  advance_rotation(program);
  if (program.platform && b.renderView)
    program.platform->copy_bitmap(b.renderView, l.viewWidth, l.viewWidth, l.viewHeight, 0, 30);
  copy_panel(program);
  show_message(program, draw_model_name(settings.drawModel));
}

}  // namespace tv
