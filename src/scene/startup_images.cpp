// Start-up images and the command sequences of the texture and light commands.
#include "scene/startup_images.h"

#include "ui/program.h"
#include "scene/light_maps.h"
#include "scene/lights.h"
#include "scene/noise_volume.h"
#include "scene/textures.h"
#include "mesh/texture_coords.h"
#include "scene/texture_mapping.h"

namespace tv {

void startup_images(Program& p) {
  normalize_light_set(p.lights);
  normalize_light_table(p.lights);
  build_environment_map(p.images, p.lights);
  build_spot_map(p.images, p.lights);
  build_bump_map(p.images, p.random, p.table.option(Id::Bumps));
  fill_stripes_texture(p.images);
  compute_light_positions(p.lights);
  if (p.buffers.noiseVolume) fill_noise_volume(p.buffers.noiseVolume, p.random);
}

void texture_command(Program& p) {
  fill_texture_pattern(p.images, p.table.option(Id::Texture));
  build_bump_map(p.images, p.random, p.table.option(Id::Bumps));
  compute_light_positions(p.lights);
}

void bumps_command(Program& p) { build_bump_map(p.images, p.random, p.table.option(Id::Bumps)); }

void random_light_command(Program& p) {
  random_lights(p.lights, p.random);
  normalize_light_set(p.lights);
  compute_light_positions(p.lights);
  build_environment_map(p.images, p.lights);
  build_spot_map(p.images, p.lights);
}

void environment_map_command(Program& p) { build_environment_map(p.images, p.lights); }

void texture_mapping_command(Program& p) {
  compute_texture_coordinates(p.mesh, texture_mapping(p.table, p.images));
}

void texture_plus_command(Program& p) {
  texture_scale_up(p.images);
  texture_mapping_command(p);
}

void texture_minus_command(Program& p) {
  texture_scale_down(p.images);
  texture_mapping_command(p);
}

}  // namespace tv
