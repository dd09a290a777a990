// The window procedure: layout on size changes, repaint, left press and release (picking,
// drags, knobs, panel buttons), moves, the right-button texture scroll, the orbit and pan
// drags (navigation.h), keys and destroy.
//
// Sections: helpers; size and paint; left press; left release; move; right button; keys.
#include "ui/window_events.h"

#include <algorithm>

#include "mesh/chunk_edit.h"
#include "mesh/dead_faces.h"
#include "mesh/texture_coords.h"
#include "scene/texture_mapping.h"
#include "mesh/unused_vertices.h"
#include "objects/lattice.h"
#include "render/pipe_editor.h"
#include "ui/commands.h"
#include "ui/dispatch.h"
#include "ui/feedback.h"
#include "ui/handlers.h"
#include "ui/navigation.h"
#include "ui/next_mesh_picture.h"
#include "ui/panel.h"
#include "ui/save_as.h"
#include "ui/statistics.h"
#include "ui/texture_scroll.h"

namespace tv {
namespace {

constexpr int kMinimumSize = 440;
constexpr int kStripRows = 30;  // the message strip above the view
constexpr int kButtonRows = 450;

PackedPoint pointer_of(const Event& e) { return {int16_t(e.x), int16_t(e.y)}; }

PackedPoint clamp_to_pointer_range(const Layout& l, PackedPoint p) {
  // Keeps element drags and the target-area corners inside the view's 6-pixel margin.
  p.x = std::clamp(p.x, std::min(l.pointerMin.x, l.pointerMax.x), l.pointerMax.x);
  p.y = std::clamp(p.y, std::min(l.pointerMin.y, l.pointerMax.y), l.pointerMax.y);
  return p;
}

// --- size and paint ------------------------------------------------------------------------

void layout_update(Program& program, const Event& e) {
  // Width sign-extended from its 16 bits; the height gets the message strip's 30 rows on top.
  const int width = std::max(int(int16_t(e.width)), kMinimumSize);
  const int height = std::max(int(uint16_t(e.height)) + kStripRows, kMinimumSize);
  // apply_layout clamps the view to the start-up view the buffers were sized for.
  apply_layout(program.layout, width, height);
  if (program.platform) program.platform->clear_area(0, 0, program.layout.clientWidth, program.layout.clientHeight);
}

void repaint(Program& program) {
  const Layout& l = program.layout;
  if (program.platform) {
    program.platform->clear_area(0, 0, l.clientWidth, l.clientHeight);
    if (program.buffers.renderView)
      program.platform->copy_bitmap(program.buffers.renderView, l.viewWidth, l.viewWidth, l.viewHeight, 0, kStripRows);
  }
  redraw_statistics(program);
  redraw_next_mesh_picture(program);
  redraw_panel(program, true);
}

// --- left press ------------------------------------------------------------------------------

// The first thing a left press in the view does: the id under the pointer in the pick buffer;
// the chunk commands of the pointer.
// Returns true when a chunk command ran, which finishes the press.
bool pick(Program& program, PackedPoint w) {
  // The pointer's chunk commands are undo steps; the step's state before is taken ahead of the
  // particle the press picks.
  const Id acting = pointer_chunk_command(program.table);
  ObjectChange change(program, acting == Id::None ? std::string() : std::string(program.table[acting].text()), acting);
  const Layout& l = program.layout;
  const int px = w.x, py = w.y - kStripRows;
  if (px < 0 || px >= l.viewWidth || py < 0 || py >= l.viewHeight || !program.buffers.pick) return false;
  const int32_t id = program.buffers.pick[size_t(py) * l.viewWidth + px];
  if (id == -1) return false;
  if (program.table.mode<LatticeMode>(Id::Lattice) == LatticeMode::Off) {
    program.pointer.editedElementIndex = id + 1;
    program.mesh.editParticle = id;
  } else {
    program.pointer.controlPointIndex = uint16_t(id);
  }
  MeshStore& m = program.mesh;
  // The pick buffer holds the pipe's marker numbers while its editor is shown, and the object
  // is hidden: the chunk commands wait.
  if (pipe_editor_shown(program)) return false;
  // The three chunk commands need the chunk ids of the last refresh.
  bool ran = false;
  switch (acting) {
    case Id::MirrorChunk:
      ran = m.faceChunkIds && m.screenVertices &&
            mirror_chunk(m, uint32_t(id), program.view.rotationMatrix, float(l.viewHalfWidth), float(l.viewHalfHeight));
      break;
    case Id::DeleteChunk:
      if ((ran = m.faceChunkIds != nullptr)) delete_chunk(m, uint32_t(id));
      break;
    case Id::InvertChunk:
      if ((ran = m.faceChunkIds != nullptr)) invert_chunk(m, uint32_t(id));
      break;
    default: break;
  }
  if (!ran) return false;
  remove_dead_faces(m);
  remove_unused_vertices(m);
  run_full_refresh(program);
  note_chunk_edit(program, change.before(), uint32_t(id));
  return true;
}

void left_press(Program& program, PackedPoint w) {
  PointerState& ps = program.pointer;
  const Layout& l = program.layout;
  const CommandTable& t = program.table;
  if (pick(program, w)) return;

  if (ps.controlDrag == 0) {
    ps.controlDragStart = ps.controlDragPoint = w;
    ps.controlDrag = 1;
  }
  if (t.mode<NextMeshMode>(Id::NextMeshEdit) != NextMeshMode::Off) {
    const uint8_t k = knob_at(program, w.x, w.y);
    if (k != 0) ps.heldKnob = k;  // 255 on the background: no knob drag starts (see move)
  }

  bool viewPress = t.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit;
  if (!viewPress) {
    if (t.mode<RotaryAxis>(Id::RotationAxis) == RotaryAxis::Custom) ps.rotationDragOrigin = w;
    viewPress = t.on(Id::TargetArea) || t.mode<EditMode>(Id::EditMesh) != EditMode::Off;
  }
  // The area handles and the element drags see the view one pixel to the left of the pick.
  if (viewPress && w.x >= 1 && w.x < l.viewWidth + 1 && w.y >= kStripRows && w.y < l.viewHeight + kStripRows) {
    const PackedPoint q{int16_t(w.x - 1), int16_t(w.y - kStripRows)};
    const uint32_t i = uint32_t(q.y) * l.viewWidth + uint32_t(q.x);
    const uint8_t* mask = program.buffers.areaHandleMask;
    const bool h1 = mask && bit_test(mask, 2 * i + 1), h2 = mask && bit_test(mask, 2 * i + 2);
    if (t.on(Id::TargetArea) && (h1 || h2)) {
      ps.areaCornerDrag = h1 ? 1 : 2;
    } else {
      if ((t.mode<EditMode>(Id::EditMesh) == EditMode::Face) && ps.editedElementIndex != -1) --ps.editedElementIndex;
      ps.editDragStart = ps.editDragPoint = q;
    }
  }

  // Panel press: the button shows its pressed frame; it acts on release over it.
  if (w.x > l.viewWidth && w.x < l.viewWidth + kPanelWidth && w.y < kButtonRows && program.table.pendingId == 0) {
    if (Button* b = find_at(program.table, w.x - l.viewWidth, w.y)) {
      b->pressed = 1;
      draw_pressed_frame(program, *b);
    }
  }
  copy_panel(program);
}

// --- left release ----------------------------------------------------------------------------

// Returns true when a button's command was dispatched.
bool left_release(Program& program, PackedPoint w) {
  PointerState& ps = program.pointer;
  const Layout& l = program.layout;
  redraw_panel(program, true);

  // The end of a drag of a vertex, face, edge or control point is one undo step.
  ObjectChange drag(program, drag_step_name(program));
  if (ps.controlDrag == 1) {
    // A click that did not move the pointer leaves the point alone: in "patc" the write-back
    // goes through the estimate of 1 / scale, and every click would creep the point.
    if (!(ps.controlDragPoint == ps.controlDragStart))
      write_back_lattice_point(program.lattice, program.table.mode<LatticeMode>(Id::Ffd), program.layout, program.view,
                               ps.controlPointIndex);
    ps.controlDrag = 0;
    ps.controlDragStart = ps.controlDragPoint = {};
  }
  ps.heldKnob = 0;
  const bool pipeEdit = program.table.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit;
  if (!pipeEdit) ps.rotationDragOrigin.x = 0;
  ps.areaCornerDrag = 0;

  if (ps.editedElementIndex != -1) {
    if (pipeEdit) {
      write_back_pipe_point(frame_parts(program), uint32_t(ps.editedElementIndex - 1));
      if (program.mesh.derived_ready())
        compute_texture_coordinates(program.mesh, texture_mapping(program.table, program.images));
      ps.editedElementIndex = -1;
      ps.editDragStart = ps.editDragPoint = {};
    } else if (program.table.mode<LatticeMode>(Id::Lattice) != LatticeMode::Patch) {
      ps.pendingBake = 1;
    }
  }
  drag.close();

  if (program.table.pendingId == 0 && w.x >= l.viewWidth && w.y <= kButtonRows) {
    Button* b = find_at(program.table, w.x - l.viewWidth, w.y);
    if (b && b->pressed == 1) {
      b->pressed = 0;
      advance_option(*b);
      program.table.pendingId = b->id;
      redraw_panel(program, true);
      dispatch(program);
      return true;
    }
    redraw_panel(program, true);
  }
  return false;
}

// --- move ------------------------------------------------------------------------------------

void store_knob(NextMeshControls& c, uint16_t k, int16_t x, int16_t y) {
  switch (k) {
    case 1: c[knob::K1x] = uint16_t(x), c[knob::K1y] = uint16_t(y); break;
    case 2: c[knob::K2y] = uint16_t(y); break;  // knobs 2 and 3 keep their fixed x
    case 3: c[knob::K3y] = uint16_t(y); break;
    case 4: c[knob::K4x] = uint16_t(x), c[knob::K4y] = uint16_t(y); break;
    case 5: c[knob::K5x] = uint16_t(x), c[knob::K5y] = uint16_t(y); break;
    default: c[knob::profileX(k)] = uint16_t(x), c[knob::profileY(k)] = uint16_t(y); break;
  }
}

void move(Program& program, PackedPoint w) {
  PointerState& ps = program.pointer;
  const Layout& l = program.layout;
  const CommandTable& t = program.table;
  if (navigate(program, w)) return;
  copy_panel(program);
  if (ps.controlDrag == 1) ps.controlDragPoint = w;

  const bool nextMesh = t.mode<NextMeshMode>(Id::NextMeshEdit) != NextMeshMode::Off;
  if (nextMesh && ps.heldKnob >= 1 && ps.heldKnob <= 9) {
    store_knob(ps.nextMeshControls, ps.heldKnob, int16_t(w.x - l.viewWidth), int16_t(w.y - l.nextMeshPictureRow));
    redraw_statistics(program);
    redraw_next_mesh_picture(program);
    redraw_panel(program, true);
    return;
  }
  if (((t.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit) || nextMesh || (t.mode<RotaryAxis>(Id::RotationAxis) == RotaryAxis::Custom)) && ps.rotationDragOrigin.x != 0)
    ps.dragOffset = w - ps.rotationDragOrigin;
  if (ps.areaCornerDrag != 0) {
    const PackedPoint p = clamp_to_pointer_range(l, w - PackedPoint{1, kStripRows});
    float* corner = ps.areaCornerDrag == 2 ? program.layout.targetAreaMin : program.layout.targetAreaMax;
    corner[0] = float(p.x);
    corner[1] = float(p.y);
  }
  if (ps.rightDrag == 1) {
    const PackedPoint d = ps.rightDragPrevious - w;
    ps.rightDragPrevious = w;
    scroll_texture(program.images, d.x, d.y);
    return;
  }
  if (ps.editedElementIndex != -1) ps.editDragPoint = clamp_to_pointer_range(l, w - PackedPoint{0, kStripRows});
}

// --- keys ------------------------------------------------------------------------------------

void key_down(Program& program, uint16_t key, uint8_t modifiers) {
  program.report.lines.clear();  // a shown check report stays until the next key or click
  if (handle_undo_key(program, key, modifiers)) return;  // Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z
  if (handle_file_key(program, key, modifiers)) return;  // Ctrl+O, Ctrl+S
  if (key == vk::Up) return;
  if (program.table.pendingId == 0) {
    select_by_key(program, key);
    dispatch(program);
  }
  run_key_command(program, key);
}

// Each notch away from the user is what F3 ("zoom in") does, each towards the user F4.
void wheel(Program& program, int notches) {
  constexpr int kMostNotches = 10;  // one event of a fast spin
  const int n = std::min(notches < 0 ? -notches : notches, kMostNotches);
  for (int i = 0; i < n; ++i) key_down(program, notches > 0 ? vk::F3 : vk::F4, 0);
}

}  // namespace

void window_procedure(Program& program, const Event& e) {
  PointerState& ps = program.pointer;
  note_pointer_event(program, e);  // the rest that brings up a button's help
  switch (e.kind) {
    case EventKind::Size: layout_update(program, e); break;
    case EventKind::Paint: repaint(program); break;
    case EventKind::LButtonDown:
      program.report.lines.clear();
      left_press(program, pointer_of(e));
      break;
    case EventKind::LButtonUp: left_release(program, pointer_of(e)); break;
    case EventKind::MouseMove: move(program, pointer_of(e)); break;
    case EventKind::MButtonDown: start_navigation(program, e); break;
    case EventKind::MButtonUp: end_navigation(program); break;
    case EventKind::RButtonDown:
      if (start_navigation(program, e)) break;
      if (program.table.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit) ps.rotationDragOrigin = pointer_of(e);
      ps.rightDrag = 1;
      ps.rightDragPrevious = pointer_of(e);
      break;
    case EventKind::RButtonUp:
      if (end_navigation(program)) break;
      ps.rightDrag = 0;
      if (program.table.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit) ps.rotationDragOrigin.x = 0;
      break;
    case EventKind::KeyDown: key_down(program, e.key, e.modifiers); break;
    case EventKind::Destroy:
      if (program.platform) program.platform->post_quit(0);
      break;
    case EventKind::Quit: break;
    case EventKind::Drop: handle_drop(program, e.path); break;
    case EventKind::MouseWheel: wheel(program, e.wheel); break;
  }
}

}  // namespace tv
