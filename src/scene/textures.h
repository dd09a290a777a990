// Procedural texture patterns (white, xor, stripes), the bump map built from random heights
// or from the texture image, with its four smoothing passes, and the texture scale steps.
#pragma once
#include <cstdint>

#include "core/images.h"
#include "core/math.h"

namespace tv {

void fill_white_texture(Images& images);    // every texel 0xFFFFFFFF ("none")
void fill_xor_texture(Images& images);      // (r XOR c) AND 255 as grey, top byte 0 ("xor ")
void fill_stripes_texture(Images& images);  // 16 white then 16 red (0x00FF0000) columns ("str.")
// The "texture" option: 0 stripes, 1 xor, 2 white.
void fill_texture_pattern(Images& images, uint8_t option);

// The "bumps" options.
constexpr uint8_t kBumpsRandom = 0, kBumpsFromTexture = 1;
// Heights from the "bumps" option (0: low bytes of random_in_range(0, 255) in texel order;
// 1: about a third of blue + green + red of each texture texel), then four smoothing passes.
void build_bump_map(Images& images, Random& random, uint8_t bumpsOption);
// One pass, in place and in index order: h[i] = (h[i-1] + h[i+1] + h[i-512] + h[i+512]) >> 2,
// indices wrapped modulo 2^18 (earlier texels already hold this pass's values).
void smooth_bump_map(uint8_t* heights);

// "tex +" multiplies the texture scale by 0.8, "tex -" by 1.2.
void texture_scale_up(Images& images);
void texture_scale_down(Images& images);

}  // namespace tv
