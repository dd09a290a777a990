// Texture patterns, the bump map (random and from the texture, with its smoothing) and the
// texture scale steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "scene/textures.h"

namespace tv {
namespace {

uint32_t texel(const Images& im, int r, int c) { return im.texture[size_t(r) * 512 + size_t(c)]; }

TEST(TexturePatterns, NamedTexels) {
  struct Case {
    uint8_t option;  // "texture": 0 "str.", 1 "xor ", 2 "none"
    int r, c;
    uint32_t want;
  };
  const Case cases[] = {
      {1, 1, 2, 0x00030303}, {1, 256, 0, 0x00000000}, {1, 0, 255, 0x00FFFFFF}, {1, 300, 7, 0x002B2B2B},
      {0, 0, 15, 0xFFFFFFFF}, {0, 0, 16, 0x00FF0000}, {0, 511, 511, 0x00FF0000}, {0, 77, 32, 0xFFFFFFFF},
      {2, 0, 0, 0xFFFFFFFF},  {2, 511, 16, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    Images im;
    fill_texture_pattern(im, c.option);
    EXPECT_EQ(texel(im, c.r, c.c), c.want) << int(c.option) << " (" << c.r << "," << c.c << ")";
  }
}

TEST(TexturePatterns, StripesAreSixteenWideInEveryRow) {
  Images im;
  fill_stripes_texture(im);
  for (int r : {0, 123, 511})
    for (int c = 0; c < 512; ++c) ASSERT_EQ(texel(im, r, c), (c % 32) < 16 ? 0xFFFFFFFFu : 0x00FF0000u) << r << "," << c;
}

TEST(TextureBumps, FromWhiteTextureIsFlat254) {
  Images im;
  fill_white_texture(im);
  Random rnd;
  const uint16_t seed = rnd.seed;
  build_bump_map(im, rnd, kBumpsFromTexture);
  EXPECT_TRUE(std::all_of(im.bump.begin(), im.bump.end(), [](uint8_t h) { return h == 254; }));
  EXPECT_EQ(rnd.seed, seed);  // no random draws
}

TEST(TextureBumps, FromTextureHeightIsAboutAThirdOfTheSum) {
  // Smoothing a constant map keeps it, so a uniform texture shows the height rule itself.
  struct Case {
    uint32_t texel;
    uint8_t height;
  };
  for (Case c : {Case{0x00000000, 0}, Case{0x00010101, 0}, Case{0x00030000, 0}, Case{0x00040000, 1},
                 Case{0x00102030, 31}, Case{0xFF0000FF, 84}}) {
    Images im;
    std::fill(im.texture.begin(), im.texture.end(), c.texel);
    Random rnd;
    build_bump_map(im, rnd, kBumpsFromTexture);
    EXPECT_EQ(im.bump[0], c.height) << std::hex << c.texel;
    EXPECT_EQ(im.bump[kImageTexels - 1], c.height);
  }
}

TEST(TextureBumps, SmoothingIsInPlaceAndWraps) {
  std::vector<uint8_t> h(kImageTexels, 0);
  h[kImageTexels - 1] = 200;  // left neighbour of texel 0 (wrapped)
  h[512] = 40;                // below texel 0
  smooth_bump_map(h.data());
  EXPECT_EQ(h[0], (200 + 0 + 0 + 40) >> 2);  // 60
  // Texel 1 sees texel 0's new value as its left neighbour.
  EXPECT_EQ(h[1], (60 + 0 + 0 + 0) >> 2);     // 15
  EXPECT_EQ(h[2], 15 >> 2);
  // Texel 511: its right neighbour is the next row's first texel, the one above wraps to the
  // last texel (not yet visited: still 200).
  EXPECT_EQ(h[511], (0 + 40 + 200 + 0) >> 2);  // 60
  // The last texel: this pass's values on the left and above, texel 0 (60) on the right and
  // texel 511 (60) below, both wrapped.
  EXPECT_EQ(h[kImageTexels - 2], (0 + 200 + 0 + 0) >> 2);  // 50
  EXPECT_EQ(h[kImageTexels - 1], (50 + 60 + h[kImageTexels - 1 - 512] + 60) >> 2);
}

TEST(TextureBumps, RandomHeightsUseOneDrawPerTexelAndAreSmoothed) {
  Images im;
  Random rnd;
  build_bump_map(im, rnd, kBumpsRandom);
  Random expect;
  std::vector<uint8_t> h(kImageTexels);
  for (uint8_t& v : h) v = uint8_t(random_in_range(expect, 0, 255));
  EXPECT_EQ(rnd.seed, expect.seed);
  for (int pass = 0; pass < 4; ++pass) smooth_bump_map(h.data());
  EXPECT_EQ(std::vector<uint8_t>(im.bump.begin(), im.bump.end()), h);
  // Four passes of averaging pull raw bytes spread over 0..254 towards the middle.
  const auto [lo, hi] = std::minmax_element(im.bump.begin(), im.bump.end());
  EXPECT_GT(*lo, 30);
  EXPECT_LT(*hi, 225);
}

TEST(TextureScale, StepsMultiplyByPointEightAndOnePointTwo) {
  Images im;
  EXPECT_EQ(im.textureScale, 255.0f);
  texture_scale_up(im);
  EXPECT_EQ(im.textureScale, 255.0f * 0.8f);
  texture_scale_down(im);
  EXPECT_EQ(im.textureScale, 255.0f * 0.8f * 1.2f);
}

}  // namespace
}  // namespace tv
