// The command path: select by key, dispatch, and the handler table by id.
#include "ui/dispatch.h"

#include <array>

#include "mesh/texture_coords.h"
#include "scene/texture_mapping.h"
#include "ui/feedback.h"
#include "ui/handlers.h"
#include "ui/panel.h"
#include "ui/undo.h"

namespace tv {
namespace {

constexpr std::array<Handler, kButtonCount + 1> make_table() {
  std::array<Handler, kButtonCount + 1> t{};
  auto at = [&t](Id id, Handler h) { t[size_t(id)] = h; };
  at(Id::ZoomIn, handle_zoom_in);
  at(Id::ZoomOut, handle_zoom_out);
  at(Id::TexMapp, handle_change_texture_mapping);
  at(Id::RanLight, handle_random_lights);
  at(Id::DrModel, handle_change_draw_model);
  at(Id::Bumps, handle_rebuild_bump_map);
  at(Id::Texture, handle_change_texture_pattern);
  at(Id::SaveObj, handle_save_object);
  at(Id::DoDispl, handle_displace);
  at(Id::DoTriang, handle_triangulate);
  at(Id::CurObject, handle_build_current_object);
  at(Id::RandShd, handle_random_shadow);
  at(Id::SetTCol, handle_set_target_colour);
  at(Id::DspFactor, handle_set_displacement_factor);
  at(Id::RmUnuVer, handle_remove_unused_vertices);
  at(Id::LongPipe, handle_long_pipe_mode);
  at(Id::LpSegsCn, handle_set_pipe_segments);
  at(Id::LpQuality, handle_set_pipe_quality);
  at(Id::NextMEdit, handle_next_mesh_mode);
  at(Id::RmRedVer, handle_remove_redundant_vertices);
  at(Id::RmInsFac, handle_remove_inside_faces);
  at(Id::MaCollEd, handle_mark_collided_edges);
  at(Id::SrchChunk, handle_search_chunks);
  at(Id::SmInsEdg, handle_smooth_inside_edges);
  at(Id::ClipFaces, handle_clip_faces);
  at(Id::CropFront, handle_crop_front);
  at(Id::RayShdows, handle_ray_cast_shadows);
  at(Id::TesTivIe, handle_triangulate_inside_vertices);
  at(Id::MarkInVr, handle_mark_inside_vertices);
  at(Id::RmTivNie, handle_remove_inside_vertex_triangles);
  at(Id::RmDeadTr, handle_remove_dead_faces);
  at(Id::RmCracks, handle_remove_cracks);
  at(Id::TexPlus, handle_enlarge_texture);
  at(Id::TexMinus, handle_reduce_texture);
  at(Id::FixNormV, handle_fix_orientation);
  at(Id::MakeSerie, handle_make_series);
  at(Id::SortChunk, handle_sort_chunks);
  at(Id::SubmitObj, handle_submit_edits);
  at(Id::ZeroNext, handle_reset_lattice_and_next_mesh);
  at(Id::Ffd, handle_reset_lattice_and_next_mesh);  // every change of the lattice mode starts from the rest lattice
  at(Id::DoDefNxNor, handle_deform_by_next_mesh);
  return t;
}
constexpr std::array<Handler, kButtonCount + 1> kHandlers = make_table();

// While the pipe editor is shown the store's counts describe the curve, not the arrays, so
// every command that reads or replaces the mesh waits until "Long pipe" leaves "edit". Settings,
// the view, the lights and textures, the pipe's own buttons, the knobs and the lattice go on.
bool reads_mesh(Id id) {
  switch (id) {
    case Id::TexMapp: case Id::SaveObj: case Id::DoDispl: case Id::DoTriang: case Id::CurObject:
    case Id::RmUnuVer: case Id::RmRedVer: case Id::RmInsFac: case Id::MaCollEd: case Id::SrchChunk:
    case Id::SmInsEdg: case Id::ClipFaces: case Id::CropFront: case Id::RayShdows: case Id::TesTivIe:
    case Id::MarkInVr: case Id::RmTivNie: case Id::RmDeadTr: case Id::RmCracks: case Id::TexPlus:
    case Id::TexMinus: case Id::FixNormV: case Id::MakeSerie: case Id::SortChunk: case Id::SubmitObj:
    case Id::DoDefNxNor:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* const kPipeEditNote = "Mesh commands are ignored while Long pipe is edit";

bool pipe_editor_shown(const Program& program) {
  return program.table.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit;
}

Handler handler_for(uint16_t id) { return id <= kButtonCount ? kHandlers[id] : nullptr; }

void select_by_key(Program& program, uint16_t key) {
  if (program.table.pendingId != 0) return;
  Button* b = find_by_hotkey(program.table, key);
  if (!b) return;
  advance_option(*b);
  program.table.pendingId = b->id;
  redraw_panel(program, true);
}

void dispatch(Program& program) {
  const uint16_t id = program.table.pendingId;
  if (Handler h = handler_for(id)) {
    if (pipe_editor_shown(program) && reads_mesh(Id(id))) {
      // The option steps back, so that the panel keeps showing what is in force.
      Button& b = program.table[Id(id)];
      const uint8_t last = b.optionCount == kMomentary ? 254 : uint8_t(b.optionCount - 1);
      b.current = b.current == 0 ? last : uint8_t(b.current - 1);
      post_note(program.notes, kPipeEditNote);
      redraw_panel(program, true);
    } else {
      // Feedback: the object before and after the command gives the strip's line; a command
      // that can change the object is one undo step.
      const CommandSnapshot before = take_snapshot(program, id);
      {
        UndoScope step(program, command_step_name(program, id));
        h(program);
      }
      note_command(program, before);
    }
  }
  program.table.pendingId = 0;
}

// --- refresh steps ------------------------------------------------------------------------

void run_full_refresh(Program& program) {
  full_refresh(program.mesh, texture_mapping(program.table, program.images));
}

void run_prepare(Program& program, int form) {
  prepare(program.mesh, texture_mapping(program.table, program.images), form);
}

void clear_results(Program& program) {
  clear_result_sets(program.mesh);
  program.table[Id::MarkInVr].current = 0;  // "off "
  program.table[Id::MaCollEd].current = 0;  // "off "
}

}  // namespace tv
