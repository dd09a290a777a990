// Whole frames of every draw model at the 1520 x 1008 view of a 1920 x 1080 screen, on the
// heart object (43,070 faces), a generated 43,008-face tube and a generated 1,000,000-face
// sphere, and of draw model 15 on the same tube at 1,000,000 faces. The object turns by one step
// about y per frame, as with "rotary"; the heart and the tubes run their frames from angle 0.
// Reported as frames per second ("fps") and the share of the view drawn in the last frame
// ("coverage").
//   render_bench --benchmark_filter='heart/15/'
//   render_bench --benchmark_filter='tube-million/15/'
#include <benchmark/benchmark.h>

#include <algorithm>

#include "core/parallel.h"
#include "core/worker_pool.h"
#include "ui/program.h"
#include "render/draw_model.h"
#include "render/render_frame.h"
#include "render/transparency_spans.h"
#include "render_scenes.h"

namespace {

using namespace tv;
using bench::heart;
using bench::million;
using bench::tube;
using bench::tube_million;

void run_frames(benchmark::State& state, Program& p) {
  const int dm = int(state.range(0));
  if (draw_model(dm).sse41 && !p.hasSse42) {
    state.SkipWithError("draw model needs SSE4.2");
    return;
  }
  p.table[Id::DrModel].current = uint8_t(dm);
  // The frames run on a pool kept across them, as in the main loop: without it each frame
  // would start its threads afresh and the figure would include what the program never pays.
  WorkerPool workers(kPoolThreads);
  UseWorkerPool useWorkers(workers);
  render_frame(p);  // warm-up
  for (auto _ : state) {
    p.view.rotationAngles[0] += 1;
    render_frame(p);
    benchmark::DoNotOptimize(p.buffers.renderView[0]);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["faces"] = p.mesh.faceCount;
  // Share of the view the last frame drew over (not the background), to compare workloads.
  const size_t n = size_t(p.layout.viewWidth) * p.layout.viewHeight;
  const uint32_t background = draw_model(dm).background;
  size_t drawn = 0;
  for (size_t i = 0; i < n; ++i) drawn += p.buffers.renderView[i] != background;
  state.counters["coverage"] = double(drawn) / double(n);
  // Depth peeling's work grows with the fragments of a frame: the last frame's count buffer.
  if (draw_model(dm).prepass == Prepass::FragmentStore) state.counters["fragments"] = double(sum_counts(p.buffers.fragmentCount, n));
}

void BM_heart(benchmark::State& state) {
  heart().view.rotationAngles[0] = 255;  // the warm-up frame; the measured frames are 0 .. 199
  run_frames(state, heart());
}
void BM_million(benchmark::State& state) { run_frames(state, million()); }
void BM_tube(benchmark::State& state) {
  tube().view.rotationAngles[0] = 255;  // the warm-up frame; the measured frames are 0 .. 199
  run_frames(state, tube());
}

void BM_tube_million(benchmark::State& state) {
  tube_million().view.rotationAngles[0] = 255;  // the warm-up frame; the measured frames are 0 .. 49
  run_frames(state, tube_million());
}

BENCHMARK(BM_heart)->Name("heart")->DenseRange(0, 21)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tube)->Name("tube")->DenseRange(0, 21)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tube_million)->Name("tube-million")->Arg(15)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_million)->Name("million")->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
