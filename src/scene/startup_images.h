// Start-up of every image and light (lights, maps, texture, noise volume) and the
// operation sequences of the "texture", "bumps", "ran. light", "dr. model" (environment
// map), "tex. mapp.", "tex +" and "tex -" commands. Handlers call these after the button's
// option has advanced.
#pragma once

namespace tv {

struct Program;

// Light set then light table made unit length; environment map; spot map; bump map from
// the current "bumps" option; striped texture; light positions; noise volume (when the
// frame buffers hold one).
void startup_images(Program& program);

// "texture": the pattern of the current option ("str.", "xor ", "none"), then the bump map,
// then the light positions.
void texture_command(Program& program);
// "bumps": the bump map from the current option.
void bumps_command(Program& program);
// "ran. light": random lights, light set made unit length, light positions, environment
// map, spot map.
void random_light_command(Program& program);
// "dr. model" rebuilds the environment map.
void environment_map_command(Program& program);
// "tex. mapp.": texture coordinates for the current mapping and scale.
void texture_mapping_command(Program& program);
// "tex +" (scale x 0.8) and "tex -" (scale x 1.2), then texture coordinates.
void texture_plus_command(Program& program);
void texture_minus_command(Program& program);

}  // namespace tv
