// The command handlers, one per id that has a command, and the refresh steps they share.
// Handlers run on the main thread from dispatch(); each finishes its refresh steps even when
// an operation it called reported a failure.
#pragma once
#include <cstdint>
#include <string>

#include "ui/program.h"
#include "mesh/refresh.h"
#include "ui/commands.h"

namespace tv {

// The handler of command `id`, or nullptr for pure settings and unknown ids.
Handler handler_for(uint16_t id);

// --- refresh steps ------------------------------------------------------------------------
void run_full_refresh(Program& program);
void run_prepare(Program& program, PrepareForm form);
// Both result sets become absent and "Mark in vr" and "Ma Coll Ed" return to "off ".
void clear_results(Program& program);

// --- view, textures and lights (handlers_view.cpp) ---------------------------------------
void handle_zoom_in(Program&);  // "zoom in"
void handle_zoom_out(Program&);  // "zoom out"
void handle_change_texture_mapping(Program&);  // "tex. mapp."
void handle_random_lights(Program&);  // "ran. light"
void handle_change_draw_model(Program&);  // "dr. model"
void handle_rebuild_bump_map(Program&);  // "bumps"
void handle_change_texture_pattern(Program&);  // "texture"
void handle_random_shadow(Program&);  // "rand. shd."
void handle_set_target_colour(Program&);  // "set t. col"
void handle_set_displacement_factor(Program&);  // "dsp factor"
void handle_ray_cast_shadows(Program&);  // "Ray shdows"
void handle_enlarge_texture(Program&);  // "tex +"
void handle_reduce_texture(Program&);  // "tex -"

// --- repair commands (handlers_repair.cpp) -----------------------------------------------
void handle_displace(Program&);  // "do displ."
void handle_triangulate(Program&);  // "do triang."
void handle_remove_unused_vertices(Program&);  // "Rm unu ver"
void handle_remove_redundant_vertices(Program&);  // "Rm red ver"
void handle_remove_inside_faces(Program&);  // "Rm ins fac"
void handle_mark_collided_edges(Program&);  // "Ma Coll Ed"
void handle_search_chunks(Program&);  // "Srch Chunk"
void handle_smooth_inside_edges(Program&);  // "Sm ins edg"
void handle_clip_faces(Program&);  // "Clip faces"
void handle_crop_front(Program&);  // "Crop front"
void handle_triangulate_inside_vertices(Program&);  // "Tes TIV IE"
void handle_mark_inside_vertices(Program&);  // "Mark in vr"
void handle_remove_inside_vertex_triangles(Program&);  // "Rm TIV NIE"
void handle_remove_dead_faces(Program&);  // "Rm dead tr"
void handle_remove_cracks(Program&);  // "Rm cracks"
void handle_fix_orientation(Program&);  // "fix norm V"
void handle_sort_chunks(Program&);  // "sort chunk"

// --- objects, pipe, next mesh and files (handlers_objects.cpp) ----------------------------
void handle_save_object(Program&);  // "save obj."
void handle_build_current_object(Program&);  // "cur object"
void handle_long_pipe_mode(Program&);  // "Long pipe"
void handle_set_pipe_segments(Program&);  // "Lp segs cn"
void handle_set_pipe_quality(Program&);  // "Lp quality"
void handle_next_mesh_mode(Program&);  // "NextM edit"
void handle_make_series(Program&);  // "make serie"
void handle_submit_edits(Program&);  // "Submit obj"
void handle_reset_lattice_and_next_mesh(Program&);  // "Zero Next"
void handle_deform_by_next_mesh(Program&);  // "DoDefNxNor"

// --- the commands on keys of their own (keys.cpp) ------------------------------------------
// "M" merges an object file into the object, "N" replaces the object with one, "X" loads a
// picture into the texture, Escape posts the quit message.
void handle_merge(Program& program);
void handle_replace(Program& program);
void handle_load_picture(Program& program);
void handle_quit(Program& program);
// N without the dialog (the script's `load`): the object is replaced by the file at `path`,
// one undo step named `stepName`. False with `error` set when the file cannot be read or gives
// no face.
bool load_object_from_path(Program& program, const std::string& path, std::string& error,
                           const std::string& stepName = "load");
// A file dropped on the window: a picture (.bmp .raw .png .jpg .jpeg) goes into the texture as
// with X, any other file replaces the object as with N. A file that cannot be read shows why
// in a message box.
void handle_drop(Program& program, const std::string& path);

}  // namespace tv
