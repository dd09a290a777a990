// The command path: select by key, dispatch, and the handler table by id.
#include "ui/dispatch.h"

#include <array>

#include "mesh/texture_coords.h"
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
  at(Id::TexMapp, handle_tex_mapp);
  at(Id::RanLight, handle_ran_light);
  at(Id::DrModel, handle_dr_model);
  at(Id::Bumps, handle_bumps);
  at(Id::Texture, handle_texture);
  at(Id::SaveObj, handle_save_obj);
  at(Id::DoDispl, handle_do_displ);
  at(Id::DoTriang, handle_do_triang);
  at(Id::CurObject, handle_cur_object);
  at(Id::RandShd, handle_rand_shd);
  at(Id::SetTCol, handle_set_t_col);
  at(Id::DspFactor, handle_dsp_factor);
  at(Id::RmUnuVer, handle_rm_unu_ver);
  at(Id::LongPipe, handle_long_pipe);
  at(Id::LpSegsCn, handle_lp_segs_cn);
  at(Id::LpQuality, handle_lp_quality);
  at(Id::NextMEdit, handle_next_m_edit);
  at(Id::RmRedVer, handle_rm_red_ver);
  at(Id::RmInsFac, handle_rm_ins_fac);
  at(Id::MaCollEd, handle_ma_coll_ed);
  at(Id::SrchChunk, handle_srch_chunk);
  at(Id::SmInsEdg, handle_sm_ins_edg);
  at(Id::ClipFaces, handle_clip_faces);
  at(Id::CropFront, handle_crop_front);
  at(Id::RayShdows, handle_ray_shdows);
  at(Id::TesTivIe, handle_tes_tiv_ie);
  at(Id::MarkInVr, handle_mark_in_vr);
  at(Id::RmTivNie, handle_rm_tiv_nie);
  at(Id::RmDeadTr, handle_rm_dead_tr);
  at(Id::RmCracks, handle_rm_cracks);
  at(Id::TexPlus, handle_tex_plus);
  at(Id::TexMinus, handle_tex_minus);
  at(Id::FixNormV, handle_fix_norm_v);
  at(Id::MakeSerie, handle_make_serie);
  at(Id::SortChunk, handle_sort_chunk);
  at(Id::SubmitObj, handle_submit_obj);
  at(Id::ZeroNext, handle_zero_next);
  at(Id::Ffd, handle_zero_next);  // every change of the lattice mode starts from the rest lattice
  at(Id::RPhBumps, handle_r_ph_bumps);
  at(Id::DoDefNxNor, handle_do_def_nx_nor);
  return t;
}
constexpr std::array<Handler, kButtonCount + 1> kHandlers = make_table();

}  // namespace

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
  if (Handler h = handler_for(program.table.pendingId)) {
    // A command that can change the object is one undo step.
    UndoScope step(program, command_step_name(program, program.table.pendingId));
    h(program);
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
