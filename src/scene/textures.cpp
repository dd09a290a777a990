// Texture patterns, bump map and texture scale.
#include "scene/textures.h"

namespace tv {

// Fills the texture image with one of three patterns and derives bump heights from that image or
// from random draws. build_bump_map writes raw heights, then runs smooth_bump_map over them four
// times in place. A pattern must therefore be filled before a bump map is taken from it.
void fill_white_texture(Images& images) {
  for (uint32_t& t : images.texture) t = 0xFFFFFFFFu;
}

void fill_xor_texture(Images& images) {
  uint32_t* t = images.texture.data();
  for (uint32_t r = 0; r < kImageSize; ++r)
    for (uint32_t c = 0; c < kImageSize; ++c) t[r * kImageSize + c] = ((r ^ c) & 0xFF) * 0x010101u;
}

void fill_stripes_texture(Images& images) {
  uint32_t* t = images.texture.data();
  // Rows are 512 texels, a multiple of 32, so the stripes line up as columns: i = 15 is white, 16
  // red, 32 white.
  for (uint32_t i = 0; i < kImageTexels; ++i) t[i] = (i & 16) ? 0x00FF0000u : 0xFFFFFFFFu;
}

void fill_texture_pattern(Images& images, uint8_t option) {
  switch (option) {
    case 0: fill_stripes_texture(images); break;
    case 1: fill_xor_texture(images); break;
    default: fill_white_texture(images); break;
  }
}

void smooth_bump_map(uint8_t* h) {
  for (uint32_t i = 0; i < kImageTexels; ++i) {
    // Unsigned wrap and the mask join the ends: for i = 0 the left neighbour is texel 2^18 - 1.
    // Four bytes sum to at most 1020, and 1020 >> 2 = 255 still fits a byte.
    const uint32_t sum = uint32_t(h[(i - 1) & kTexelMask]) + h[(i + 1) & kTexelMask] +
                         h[(i - kImageSize) & kTexelMask] + h[(i + kImageSize) & kTexelMask];
    h[i] = uint8_t(sum >> 2);
  }
}

void build_bump_map(Images& images, Random& random, uint8_t bumpsOption) {
  uint8_t* h = images.bump.data();
  if (bumpsOption == kBumpsFromTexture) {
    const uint32_t* t = images.texture.data();
    for (size_t i = 0; i < kImageTexels; ++i) {
      const uint64_t sum = (t[i] & 0xFF) + ((t[i] >> 8) & 0xFF) + ((t[i] >> 16) & 0xFF);
      // A fixed-point third: a sum of 3k gives k - 1, a sum of 0 gives 0.
      h[i] = uint8_t((sum * 0x55555555ull) >> 32);
    }
  } else {
    for (size_t i = 0; i < kImageTexels; ++i) h[i] = uint8_t(random_in_range(random, 0, 255));
  }
  for (int pass = 0; pass < 4; ++pass) smooth_bump_map(h);
}

// A step up and a step down leave 0.8 * 1.2 = 0.96 of the scale, not the old value.
void texture_scale_up(Images& images) { images.textureScale *= 0.8f; }
void texture_scale_down(Images& images) { images.textureScale *= 1.2f; }

}  // namespace tv
