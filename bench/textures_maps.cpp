// The image builds behind user commands: environment map ("dr. model", "ran. light"), spot
// map ("ran. light"), bump map ("bumps", "texture") from random heights and from the
// texture, and a 512 x 512 24-bit picture conversion (the X key).
#include <benchmark/benchmark.h>

#include <vector>

#include "scene/light_maps.h"
#include "scene/lights.h"
#include "files/pictures.h"
#include "scene/textures.h"

namespace {

tv::Lights unit_lights() {
  tv::Lights l;
  tv::normalize_light_set(l);
  return l;
}

void BM_EnvironmentMap(benchmark::State& state) {
  tv::Images im;
  const tv::Lights l = unit_lights();
  for (auto _ : state) {
    tv::build_environment_map(im, l);
    benchmark::DoNotOptimize(im.environment.data());
  }
}
BENCHMARK(BM_EnvironmentMap)->Unit(benchmark::kMillisecond);

void BM_SpotMap(benchmark::State& state) {
  tv::Images im;
  const tv::Lights l = unit_lights();
  for (auto _ : state) {
    tv::build_spot_map(im, l);
    benchmark::DoNotOptimize(im.spot.data());
  }
}
BENCHMARK(BM_SpotMap)->Unit(benchmark::kMillisecond);

void BM_BumpMap(benchmark::State& state) {
  tv::Images im;
  tv::fill_xor_texture(im);
  tv::Random rnd;
  const uint8_t option = uint8_t(state.range(0));
  for (auto _ : state) {
    tv::build_bump_map(im, rnd, option);
    benchmark::DoNotOptimize(im.bump.data());
  }
}
BENCHMARK(BM_BumpMap)->Arg(tv::kBumpsRandom)->Arg(tv::kBumpsFromTexture)->Unit(benchmark::kMillisecond);

void BM_ConvertBmp24(benchmark::State& state) {
  std::vector<uint8_t> file(54 + 512 * 512 * 3, 0x5A);
  // Up to the compression field (0, none), which the reader checks.
  const uint8_t header[] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0};
  std::copy(std::begin(header), std::end(header), file.begin());
  tv::Images im;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tv::convert_picture(file.data(), file.size(), im));
  }
}
BENCHMARK(BM_ConvertBmp24)->Unit(benchmark::kMillisecond);

}  // namespace
