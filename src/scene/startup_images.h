// Start-up of every image and light (lights, maps, texture, noise volume) and the
// operation sequences of the "texture", "bumps", "ran. light", "dr. model" (environment
// map), "tex. mapp.", "tex +" and "tex -" commands. Handlers call these after the button's
// option has advanced and pass the options they go by.
#pragma once
#include <cstdint>

#include "core/images.h"
#include "core/math.h"
#include "core/mesh_store.h"
#include "mesh/texture_coords.h"

namespace tv {

// Light set then light table made unit length; environment map; spot map; bump map from
// the "bumps" option `bumps`; striped texture; light positions; noise volume (when the
// frame buffers hold one: `noiseVolume` not null).
void startup_images(Images& images, Lights& lights, Random& random, uint8_t bumps, uint8_t* noiseVolume);

// "texture": the pattern of the option `texture` ("str.", "xor ", "none"), then the bump map
// of `bumps`, then the light positions.
void texture_command(Images& images, Lights& lights, Random& random, uint8_t texture, uint8_t bumps);
// "bumps": the bump map from the option `bumps`.
void bumps_command(Images& images, Random& random, uint8_t bumps);
// "ran. light": random lights, light set made unit length, light positions, environment
// map, spot map.
void random_light_command(Images& images, Lights& lights, Random& random);
// "dr. model" rebuilds the environment map.
void environment_map_command(Images& images, const Lights& lights);
// "tex. mapp.": texture coordinates for the mapping option `mappingOption` and the scale.
void texture_mapping_command(MeshStore& mesh, const Images& images, uint8_t mappingOption);
// "tex +" (scale x 0.8) and "tex -" (scale x 1.2), then texture coordinates.
void texture_plus_command(MeshStore& mesh, Images& images, uint8_t mappingOption);
void texture_minus_command(MeshStore& mesh, Images& images, uint8_t mappingOption);

}  // namespace tv
