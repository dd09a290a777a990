// Handlers of the view, texture and light commands: zoom, mapping, lights, draw model, bump
// map, texture pattern, shadow plane, target colour, displacement factor, the ray-cast frame,
// texture scale and bump strength.
#include <cstdint>

#include "scene/startup_images.h"
#include "mesh/texture_coords.h"
#include "platform/platform.h"
#include "render/draw_model.h"
#include "render/render_frame.h"
#include "render/shadows.h"
#include "ui/handlers.h"

namespace tv {
namespace {

// The 30-pixel band above the view, across the view's width.
void clear_message_band(Program& program) {
  if (program.platform) program.platform->clear_area(0, 0, program.layout.viewWidth, 30);
}

}  // namespace

void handle_zoom_in(Program& program) { program.view.zoomScale *= 1.2f; }
void handle_zoom_out(Program& program) { program.view.zoomScale *= 0.8f; }

void handle_change_texture_mapping(Program& program) {
  texture_mapping_command(program.mesh, program.images, program.table.option(Id::TexMapp));
}

void handle_random_lights(Program& program) { random_light_command(program.images, program.lights, program.random); }

void handle_change_draw_model(Program& program) {
  clear_message_band(program);
  environment_map_command(program.images, program.lights);
}

void handle_rebuild_bump_map(Program& program) {
  bumps_command(program.images, program.random, program.table.option(Id::Bumps));
}

void handle_change_texture_pattern(Program& program) {
  texture_command(program.images, program.lights, program.random, program.table.option(Id::Texture),
                  program.table.option(Id::Bumps));
}

void handle_random_shadow(Program& program) {
  Lights& lights = program.lights;
  lights.positions[0].v[0] = float(random_in_range(program.random, -1000, 1000));
  lights.positions[0].v[1] = float(random_in_range(program.random, -1000, 1000));
  lights.shadowPlane[0] = float(random_in_range(program.random, 0, 255)) / 255.0f;
  lights.shadowPlane[1] = float(random_in_range(program.random, 0, 255)) / 255.0f;
  normalize_shadow_plane(program.lights);
}

void handle_set_target_colour(Program& program) {
  program.shared.targetColour = (program.table.mode<TargetColour>(Id::TargetColour) == TargetColour::White) ? 0xFFFFFFu : 0u;
}

void handle_set_displacement_factor(Program& program) {
  program.shared.displacementFactor = 3400 << (program.table.option(Id::DisplacementFactor) + 1);
}

void handle_ray_cast_shadows(Program& program) {
  // Switching it off only lets the main loop render again.
  if (!program.table.on(Id::RayCastShadows)) return;
  Reporter& reporter = *program.mesh.reporter;
  reporter.show_message("Calculating ray casted shadows ..");
  // One frame of the ray-cast model; "dr. model" keeps its option.
  render_frame(frame_parts(program), with_draw_model(resolve_frame_settings(program), kRayCastModel));
  // A cancelled image is left unfinished and not shown; the option steps back off.
  if (program.progress.cancelled()) {
    clear_message_band(program);
    return;
  }
  if (program.platform) {
    const Layout& l = program.layout;
    program.platform->copy_bitmap(program.buffers.renderView, l.viewWidth, l.viewWidth, l.viewHeight, 0, 30);
  }
  clear_message_band(program);
  reporter.show_message("Ray casted shadows");
}

void handle_enlarge_texture(Program& program) {
  texture_plus_command(program.mesh, program.images, program.table.option(Id::TexMapp));
}
void handle_reduce_texture(Program& program) {
  texture_minus_command(program.mesh, program.images, program.table.option(Id::TexMapp));
}

}  // namespace tv
