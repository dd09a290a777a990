// The noise volume, the start-up image sequence and the texture and light command sequences
// run on the parts the program holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/memory.h"
#include "core/command_table.h"
#include "core/frame_buffers.h"
#include "scene/light_maps.h"
#include "scene/lights.h"
#include "scene/noise_volume.h"
#include "scene/startup_images.h"
#include "scene/texture_mapping.h"
#include "scene/textures.h"

namespace tv {
namespace {

// Checks the noise volume on its own, then runs the start-up and command sequences on real parts
// and compares the results with the same builders called separately. Much of this rests on the
// random generator: equal seeds give equal data, and the seed left behind shows how many draws
// were made. The fixture's helpers read the options from the table at each call, so a test
// advances an option first and then runs the command. Every command test but the scale one calls
// startup() first, because the commands work on lights and images already built.
uint16_t seed_after_noise_layer() {
  Random r{0x83A4};
  for (size_t i = 0; i < kNoiseLayerBytes; ++i) random_in_range(r, 0, 1);
  return r.seed;
}

TEST(TextureNoise, LayerRangesAndTheSeedLeftBehind) {
  // The fill value 0xEE is 238, above the limits expected of layers 4 to 8, so a byte left
  // unwritten there would fail the range check.
  std::vector<uint8_t> volume(kNoiseLayers * kNoiseLayerBytes, 0xEE);
  Random rnd{0x1111};
  fill_noise_volume(volume.data(), rnd);
  // The generator began at 0x1111, yet it must end where one layer's draws from 0x83A4 end. The
  // fill therefore ignores the caller's seed, and what it leaves behind is the same on every run.
  EXPECT_EQ(rnd.seed, seed_after_noise_layer());
  struct Range {
    int layer;
    uint8_t lo, hi;
  };
  // The limits are compared for equality, so both ends must occur in the layer: layer 8 has to
  // contain a 0 and a 3, not merely stay between them.
  for (Range c : {Range{0, 0, 255}, Range{3, 0, 255}, Range{4, 0, 0}, Range{5, 0, 0}, Range{6, 0, 1}, Range{7, 0, 2},
                  Range{8, 0, 3}}) {
    const auto first = volume.begin() + std::ptrdiff_t(size_t(c.layer) * kNoiseLayerBytes);
    const auto [lo, hi] = std::minmax_element(first, first + std::ptrdiff_t(kNoiseLayerBytes));
    EXPECT_EQ(*lo, c.lo) << "layer " << c.layer;
    EXPECT_EQ(*hi, c.hi) << "layer " << c.layer;
    if (c.layer < 4) {
      // A minimum of 0 and a maximum of 255 could come from just two bytes, so the number of
      // distinct values is checked as well.
      EXPECT_GT(std::set<uint8_t>(first, first + 4096).size(), 200u) << "layer " << c.layer;
    }
  }
  // Every layer restarts the sequence: where layer 8 holds 0, layer 6 holds 0 too.
  for (size_t i = 0; i < kNoiseLayerBytes; i += 97)
    if (volume[8 * kNoiseLayerBytes + i] == 0) {
      ASSERT_EQ(volume[6 * kNoiseLayerBytes + i], 0) << i;
    }
}

class TextureProgram : public testing::Test {
 protected:
  // startup() passes this pointer on to the noise fill, so the buffer must exist before a test
  // body runs.
  void SetUp() override {
    p.buffers.noiseVolume = alloc_array<uint8_t>(kNoiseLayers * kNoiseLayerBytes + 6553);
    ASSERT_NE(p.buffers.noiseVolume, nullptr);
  }
  static double length(const float* d) { return std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]); }
  // The sequences with the options they read taken from the table, as the handlers take them.
  void startup() { startup_images(p.images, p.lights, p.random, p.table.option(Id::Bumps), p.buffers.noiseVolume); }
  void texture() {
    texture_command(p.images, p.lights, p.random, p.table.option(Id::Texture), p.table.option(Id::Bumps));
  }
  uint8_t mapping() const { return p.table.option(Id::TexMapp); }
  struct {
    FrameBuffers buffers;
    CommandTable table;
    MeshStore mesh;
    Images images;
    Lights lights;
    Random random;
  } p;
};

TEST_F(TextureProgram, StartupBuildsEveryImageInOrder) {
  startup();
  for (int k = 0; k < 3; ++k) {
    const Vec3 d = p.lights.set[k].direction;
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0, 1e-3) << k;
    EXPECT_NEAR(length(p.lights.table[k].direction), 1.0, 1e-3) << k;
  }
  // A position is (direction + 0.5) * -1000 - 1000 per axis: a direction of 0 gives -1500, and -1
  // in z gives -500.
  EXPECT_NEAR(p.lights.positions[0].v[0], -1500, 1);
  EXPECT_NEAR(p.lights.positions[0].v[2], -500, 1);
  // The stripes are sixteen texels wide, so index 16 is the first texel of the second stripe in
  // row 0.
  EXPECT_EQ(p.images.texture[16], 0x00FF0000u);  // stripes
  EXPECT_EQ(p.images.environment[0] >> 24, 0xFFu);
  EXPECT_EQ(p.images.spot[256 * 512 + 256] & 0xFFFF, 0xFFFFu);

  // The bump map is drawn from the start-up seed (the maps before it draw nothing), and the
  // noise volume comes last and leaves the generator in its state.
  Images expect;
  // A default generator stands in for the program's at start-up. The bump maps agree only if
  // nothing drew from the program's generator earlier.
  Random r;
  build_bump_map(expect, r, kBumpsRandom);
  EXPECT_EQ(p.images.bump, expect.bump);
  EXPECT_EQ(p.random.seed, seed_after_noise_layer());
  std::vector<uint8_t> noise(kNoiseLayers * kNoiseLayerBytes);
  // The generator has already been used for the bump map, which does no harm because the noise
  // fill restarts the sequence itself.
  fill_noise_volume(noise.data(), r);
  EXPECT_TRUE(std::equal(noise.begin(), noise.end(), p.buffers.noiseVolume));
}

TEST_F(TextureProgram, TextureCommandFillsThePatternThenBumpsThenPositions) {
  startup();
  advance_option(p.table[Id::Texture]);  // "xor "
  texture();
  // Row 1, column 2: 1 xor 2 is 3, repeated in the three low bytes.
  EXPECT_EQ(p.images.texture[1 * 512 + 2], 0x00030303u);

  advance_option(p.table[Id::Texture]);  // "none"
  advance_option(p.table[Id::Bumps]);    // "tex "
  // With 0.5 in x the position becomes (0.5 + 0.5) * -1000 - 1000 = -2000, which shows that the
  // command recomputes positions from the table.
  p.lights.table[0].direction[0] = 0.5f;
  texture();
  EXPECT_EQ(p.images.texture[0], 0xFFFFFFFFu);
  // Flat 254 is what a white texture gives. Bumps made before the pattern was filled would still
  // show the xor texture.
  EXPECT_TRUE(std::all_of(p.images.bump.begin(), p.images.bump.end(), [](uint8_t h) { return h == 254; }));
  EXPECT_NEAR(p.lights.positions[0].v[0], -2000, 1e-3);

  // Clearing the map first means the 254 below can come only from bumps_command.
  std::fill(p.images.bump.begin(), p.images.bump.end(), 0);
  bumps_command(p.images, p.random, p.table.option(Id::Bumps));
  EXPECT_EQ(p.images.bump[1234], 254);
}

TEST_F(TextureProgram, RandomLightCommandRebuildsLightsPositionsAndMaps) {
  startup();
  // Kept from before the command, to show that both maps really change.
  const ZeroedArray<uint32_t> env = p.images.environment, spot = p.images.spot;
  random_light_command(p.images, p.lights, p.random);
  for (int k = 0; k < 3; ++k) {
    const Vec3 d = p.lights.set[k].direction;
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0, 1e-3) << k;
    for (int i = 0; i < 3; ++i)
      EXPECT_FLOAT_EQ(p.lights.positions[k].v[i], (p.lights.table[k].direction[i] + 0.5f) * -1000.0f - 1000.0f);
  }
  EXPECT_NE(p.images.environment, env);
  EXPECT_NE(p.images.spot, spot);
  // Maps built afresh from the lights as the command left them must match texel for texel, so the
  // command's maps may not lag behind its final light set.
  Images again;
  build_environment_map(again, p.lights);
  build_spot_map(again, p.lights);
  EXPECT_EQ(again.environment, p.images.environment);
  EXPECT_EQ(again.spot, p.images.spot);
}

TEST_F(TextureProgram, ScaleCommandsRecomputeTheCoordinates) {
  // The count is set before the allocation, which receives only the store and the mode.
  p.mesh.vertexCount = 1;
  ASSERT_TRUE(mesh_allocation(p.mesh, AllocMode::All));
  p.mesh.vertices[0] = {1, 0, 0};
  texture_plus_command(p.mesh, p.images, mapping());
  // With x = 1 this is 256 + 0.5 * 204 = 358, where 204 is the scale 255 after one step of 0.8.
  EXPECT_FLOAT_EQ(p.mesh.texCoords[0].u, 256 + 0.5f * 255 * 0.8f);
  texture_minus_command(p.mesh, p.images, mapping());
  EXPECT_FLOAT_EQ(p.images.textureScale, 255 * 0.8f * 1.2f);
  EXPECT_NEAR(p.mesh.texCoords[0].u, 256 + 0.5 * 255 * 0.96, 1e-3);
  advance_option(p.table[Id::TexMapp]);  // "p.xz": u from y
  texture_mapping_command(p.mesh, p.images, mapping());
  // The vertex has y = 0, so u falls on the middle, 256, whatever the scale is.
  EXPECT_EQ(p.mesh.texCoords[0].u, 256.0f);
}

TEST(TextureCoords, MappingComesFromTheOptionAndTheScale) {
  CommandTable table;
  Images images;
  EXPECT_EQ(texture_mapping(table, images).kind, 0);
  EXPECT_EQ(texture_mapping(table, images).scale, 255.0f);
  advance_option(table[Id::TexMapp]);
  advance_option(table[Id::TexMapp]);
  images.textureScale = 80.0f;
  const TextureMapping m = texture_mapping(table, images);
  // Two advances from option 0 give kind 2: the kind is the option's index, while the scale comes
  // from the images.
  EXPECT_EQ(m.kind, 2);  // "p.yz"
  EXPECT_EQ(m.scale, 80.0f);
}

}  // namespace
}  // namespace tv
