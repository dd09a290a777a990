// The ray-cast shadow frame of "Ray shdows" at the 1520 x 1008 view of a 1920 x 1080 screen:
// the whole frame (clears, geometry, the hierarchy's build, the nearest-depth pre-pass and the
// ray-cast span on the four quadrant threads) on the heart (43,070 faces), the 1,000,000-face
// sphere and the wound tube of 43,008 and 1,000,000 faces; the build alone; and a small sphere (2,000 faces) with the hierarchy
// beside testing every face. Counters: "covered" pixels of the image, the faces the main tree
// does not hold for some light ("always") and the main tree's leaves of four faces. The frames
// and builds run on the main loop's worker pool, as in the program.
//   shadow_bench --benchmark_filter='frame/heart'
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/parallel.h"
#include "core/worker_pool.h"
#include "ui/program.h"
#include "render/frame_settings.h"
#include "render/ray_cast.h"
#include "render/render_frame.h"
#include "render_scenes.h"

namespace {

using namespace tv;

Program& small_sphere() {
  static std::unique_ptr<Program> p = bench::sphere_program(20, 50);
  return *p;
}

void frames(benchmark::State& state, Program& p, bool bruteForce) {
  p.view.rotationAngles[0] = 20;  // turned a little, so that the object shadows itself
  // The main loop's workers, as the program draws its frames with them.
  WorkerPool workers(kPoolThreads);
  UseWorkerPool useWorkers(workers);
  for (auto _ : state) {
    FrameSettings settings = with_draw_model(resolve_frame_settings(p), kRayCastModel);
    settings.rayCastBruteForce = bruteForce;
    render_frame(frame_parts(p), settings);
    benchmark::DoNotOptimize(p.buffers.renderView[0]);
  }
  const size_t n = size_t(p.layout.viewWidth) * p.layout.viewHeight;
  size_t covered = 0;
  for (size_t i = 0; i < n; ++i) covered += (p.buffers.renderView[i] & 0xFFFFFF) != 0xFFFFFF;
  state.counters["covered"] = double(covered);
}

void build(benchmark::State& state, Program& p) {
  p.table[Id::DrModel].current = 15;
  render_frame(p);  // screen vertices
  WorkerPool workers(kPoolThreads);
  UseWorkerPool useWorkers(workers);
  ShadowCaster caster;
  for (auto _ : state) {
    caster.build(p.mesh, p.lights, false);
    benchmark::DoNotOptimize(caster.leaf_count());
  }
  state.counters["always"] = caster.always_tested();
  state.counters["leaves"] = caster.leaf_count();
}

BENCHMARK_CAPTURE(frames, heart, bench::heart(), false)->Name("frame/heart")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_CAPTURE(frames, million, bench::million(), false)->Name("frame/million")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_CAPTURE(frames, tube, bench::tube(), false)->Name("frame/tube")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_CAPTURE(frames, tube_million, bench::tube_million(), false)->Name("frame/tube-million")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_CAPTURE(build, heart, bench::heart())->Name("build/heart")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(build, million, bench::million())->Name("build/million")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(build, tube_million, bench::tube_million())->Name("build/tube-million")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(frames, small, small_sphere(), false)->Name("frame/small")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(frames, small_brute, small_sphere(), true)->Name("frame/small/brute")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
