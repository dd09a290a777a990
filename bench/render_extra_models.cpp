// Whole frames of the line models (9, 11, 12, 13), the point model (14) and the glass,
// transparency and fur models (17 to 21), and the normals display over the default model, at
// the 1520 x 1008 view of a 1920 x 1080 screen, on the heart (43,070 faces) and on a generated
// 1,000,000-face sphere with its edges. The object turns one step about y per frame, as with
// "rotary". Reported as frames per second ("fps").
//   render_extra_bench --benchmark_filter='heart/17/'
#include <benchmark/benchmark.h>

#include "core/parallel.h"
#include "core/worker_pool.h"
#include "ui/program.h"
#include "render/draw_model.h"
#include "render/render_frame.h"
#include "render_scenes.h"

namespace {

using namespace tv;
using bench::heart;
using bench::million;

void run_frames(benchmark::State& state, Program& p, int dm, const char* normals) {
  if (draw_model(dm).sse41 && !p.hasSse42) {
    state.SkipWithError("draw model needs SSE4.2");
    return;
  }
  p.table[Id::DrModel].current = uint8_t(dm);
  while (!p.table.is(Id::DrawNorm, normals)) advance_option(p.table[Id::DrawNorm]);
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
  while (!p.table.is(Id::DrawNorm, "off ")) advance_option(p.table[Id::DrawNorm]);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["faces"] = p.mesh.faceCount;
  state.counters["edges"] = p.mesh.edgeCount;
}

void BM_heart(benchmark::State& state) { run_frames(state, heart(), int(state.range(0)), "off "); }
void BM_million(benchmark::State& state) { run_frames(state, million(), int(state.range(0)), "off "); }
// Model 15 with "Draw norm." vert and tri.: the cost of the normals display on top of a frame.
void BM_heart_normals(benchmark::State& state) {
  run_frames(state, heart(), 15, state.range(0) ? "vert" : "tri.");
}
void BM_million_normals(benchmark::State& state) {
  run_frames(state, million(), 15, state.range(0) ? "vert" : "tri.");
}

void models(benchmark::internal::Benchmark* b) {
  for (int dm : {9, 11, 12, 13, 14, 17, 18, 19, 20, 21}) b->Arg(dm);
}

BENCHMARK(BM_heart)->Name("heart")->Apply(models)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_million)->Name("million")->Apply(models)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_heart_normals)->Name("heart_normals")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_million_normals)->Name("million_normals")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
