// Start-up images and the command sequences of the texture and light commands.
#include "scene/startup_images.h"

#include "scene/light_maps.h"
#include "scene/lights.h"
#include "scene/noise_volume.h"
#include "scene/textures.h"

namespace tv {

// Chains the builders of lights, maps, texture and noise into one fixed sequence per command. The
// order carries the data: light directions become unit length before the environment and spot maps
// are built, and the light positions follow once the table is ready. The noise fill comes last
// because it sets the generator's seed again, so random bump heights are still drawn from the
// caller's state.
void startup_images(Images& images, Lights& lights, Random& random, uint8_t bumps, uint8_t* noiseVolume) {
  normalize_light_set(lights);
  normalize_light_table(lights);
  build_environment_map(images, lights);
  build_spot_map(images, lights);
  build_bump_map(images, random, bumps);
  fill_stripes_texture(images);
  compute_light_positions(lights);
  if (noiseVolume) fill_noise_volume(noiseVolume, random);
}

void texture_command(Images& images, Lights& lights, Random& random, uint8_t texture, uint8_t bumps) {
  // Filled first because bump option 1 takes its heights from this image.
  fill_texture_pattern(images, texture);
  build_bump_map(images, random, bumps);
  compute_light_positions(lights);
}

void bumps_command(Images& images, Random& random, uint8_t bumps) { build_bump_map(images, random, bumps); }

void random_light_command(Images& images, Lights& lights, Random& random) {
  random_lights(lights, random);
  normalize_light_set(lights);
  compute_light_positions(lights);
  build_environment_map(images, lights);
  build_spot_map(images, lights);
}

void environment_map_command(Images& images, const Lights& lights) { build_environment_map(images, lights); }

void texture_mapping_command(MeshStore& mesh, const Images& images, uint8_t mappingOption) {
  compute_texture_coordinates(mesh, {mappingOption, images.textureScale});
}

void texture_plus_command(MeshStore& mesh, Images& images, uint8_t mappingOption) {
  // The new scale must be stored first, since the coordinates are computed from
  // images.textureScale.
  texture_scale_up(images);
  texture_mapping_command(mesh, images, mappingOption);
}

void texture_minus_command(MeshStore& mesh, Images& images, uint8_t mappingOption) {
  texture_scale_down(images);
  texture_mapping_command(mesh, images, mappingOption);
}

}  // namespace tv
