// The command handlers, one per id that has a command, and the refresh steps they share.
// Handlers run on the main thread from dispatch(); each finishes its refresh steps even when
// an operation it called reported a failure.
#pragma once
#include <cstdint>
#include <string>

#include "core/program.h"
#include "mesh/refresh.h"

namespace tv {

using Handler = void (*)(Program&);
// The handler of command `id`, or nullptr for pure settings and unknown ids.
Handler handler_for(uint16_t id);

// --- refresh steps ------------------------------------------------------------------------
void run_full_refresh(Program& program);
void run_prepare(Program& program, int form);  // form 1 leaves the edges as they are
// Both result sets become absent and "Mark in vr" and "Ma Coll Ed" return to "off ".
void clear_results(Program& program);

// --- view, textures and lights (handlers_view.cpp) ---------------------------------------
void handle_zoom_in(Program&);
void handle_zoom_out(Program&);
void handle_tex_mapp(Program&);
void handle_ran_light(Program&);
void handle_dr_model(Program&);
void handle_bumps(Program&);
void handle_texture(Program&);
void handle_rand_shd(Program&);
void handle_set_t_col(Program&);
void handle_dsp_factor(Program&);
void handle_ray_shdows(Program&);
void handle_tex_plus(Program&);
void handle_tex_minus(Program&);
void handle_r_ph_bumps(Program&);

// --- repair commands (handlers_repair.cpp) -----------------------------------------------
void handle_do_displ(Program&);
void handle_do_triang(Program&);
void handle_rm_unu_ver(Program&);
void handle_rm_red_ver(Program&);
void handle_rm_ins_fac(Program&);
void handle_ma_coll_ed(Program&);
void handle_srch_chunk(Program&);
void handle_sm_ins_edg(Program&);
void handle_clip_faces(Program&);
void handle_crop_front(Program&);
void handle_tes_tiv_ie(Program&);
void handle_mark_in_vr(Program&);
void handle_rm_tiv_nie(Program&);
void handle_rm_dead_tr(Program&);
void handle_rm_cracks(Program&);
void handle_fix_norm_v(Program&);
void handle_sort_chunk(Program&);

// --- objects, pipe, next mesh and files (handlers_objects.cpp) ----------------------------
void handle_save_obj(Program&);
void handle_cur_object(Program&);
void handle_long_pipe(Program&);
void handle_lp_segs_cn(Program&);
void handle_lp_quality(Program&);
void handle_next_m_edit(Program&);
void handle_make_serie(Program&);
void handle_submit_obj(Program&);
void handle_zero_next(Program&);
void handle_do_def_nx_nor(Program&);

// --- keys outside the command table (keys.cpp) --------------------------------------------
// "M" merges a 3DS file, "N" replaces the object with one, "X" loads a picture into the
// texture, Escape posts the quit message. Other keys do nothing.
void handle_outside_key(Program& program, uint16_t key);
// N without the dialog (the script's `load`): the object is replaced by the file at `path`.
// False with `error` set when the file cannot be read or gives no face.
bool load_object_from_path(Program& program, const std::string& path, std::string& error);
// A file dropped on the window: a picture (.bmp .raw .png .jpg .jpeg) goes into the texture as
// with X, any other file replaces the object as with N. A file that cannot be read shows why
// in a message box.
void handle_drop(Program& program, const std::string& path);

}  // namespace tv
