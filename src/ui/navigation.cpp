// Orbit, pan and frame.
#include "ui/navigation.h"

#include <algorithm>
#include <cmath>

#include "ui/panel.h"

namespace tv {
namespace {

constexpr int kStripRows = 30;  // the message strip above the view
constexpr uint8_t kOrbit = 1, kPan = 2;
// The share of the view's shorter side the framed object spans.
constexpr float kFrameFill = 0.9f;

bool in_view(const Layout& l, int x, int y) {
  return x >= 0 && x < l.viewWidth && y >= kStripRows && y < kStripRows + l.viewHeight;
}

// The turning stops while the user turns the object by hand; "run / stop" starts it again.
void stop_turning(Program& program) {
  Button& b = program.table[Id::Turning];
  if (program.table.mode<RunMode>(Id::Turning) != RunMode::Run) return;
  b.current = uint8_t(RunMode::Stop);
  redraw_panel(program, true);
}

}  // namespace

bool start_navigation(Program& program, const Event& press) {
  const bool right = press.kind == EventKind::RButtonDown;
  if (!right && press.kind != EventKind::MButtonDown) return false;
  // The pipe editor shows its curve, which its own right drag turns, in place of the object.
  if (!in_view(program.layout, press.x, press.y) || program.table.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit)
    return false;
  if (right && (press.modifiers & keymod::Ctrl)) return false;
  PointerState& ps = program.pointer;
  ps.navigation = (press.modifiers & keymod::Shift) ? kPan : kOrbit;
  ps.navigationPrevious = {int16_t(press.x), int16_t(press.y)};
  if (ps.navigation == kOrbit) stop_turning(program);
  return true;
}

bool navigate(Program& program, PackedPoint pointer) {
  PointerState& ps = program.pointer;
  if (ps.navigation == 0) return false;
  const int dx = pointer.x - ps.navigationPrevious.x, dy = pointer.y - ps.navigationPrevious.y;
  ps.navigationPrevious = pointer;
  if (ps.navigation == kPan) {
    program.layout.panX += dx;
    program.layout.panY += dy;
    apply_pan(program.layout);
    return true;
  }
  // One pixel is one step of 1/256 turn, as the custom drag of "rotary" turns: across, about
  // the upright axis (angle 0); up and down, about the level one (angle 2). In "cust" the frame
  // sets angle 0 from the y of that drag's offset, so the orbit moves the offset instead.
  uint32_t* angles = program.view.rotationAngles;
  if (program.table.mode<RotaryAxis>(Id::RotationAxis) == RotaryAxis::Custom)
    ps.dragOffset.y = int16_t(ps.dragOffset.y + dx);
  else
    angles[0] = uint32_t(int(angles[0]) + dx) & 0xFF;
  angles[2] = uint32_t(int(angles[2]) + dy) & 0xFF;
  return true;
}

bool end_navigation(Program& program) {
  const bool ended = program.pointer.navigation != 0;
  program.pointer.navigation = 0;
  return ended;
}

void handle_frame_object(Program& program) {
  const MeshStore& m = program.mesh;
  Layout& l = program.layout;
  // The object turns about its origin: the farthest vertex from it bounds every view of it.
  float radius = 0;
  for (uint32_t i = 0; i < m.vertexCount; ++i) {
    const Vec3& v = m.vertices[i];
    radius = std::max(radius, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
  }
  l.panX = l.panY = 0;
  apply_pan(l);
  const int side = std::min(int(l.viewWidth), int(l.viewHeight));
  if (radius > 0 && side > 0) program.view.zoomScale = kFrameFill * float(side) / (2.0f * radius);
  post_note(program.notes, radius > 0 ? "frame: the whole object in view" : "frame: no object to frame");
}

}  // namespace tv
