// One frame driver turn at a 1520 x 1008 view (1920 x 1080 screen) with an empty mesh: the
// pick-buffer and view clears, the statistics block, the view, panel and strip copies, and
// the present of the headless window surface.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/frame_driver.h"
#include "app/startup.h"
#include "core/parallel.h"
#include "core/worker_pool.h"
#include "platform/headless/headless_platform.h"
#include "ui/panel.h"

namespace {

void BM_FrameDriverTurn(benchmark::State& state) {
  tv::HeadlessPlatform platform(1920, 1080);
  auto program = std::make_unique<tv::Program>();
  program->platform = &platform;
  tv::startup_layout_and_buffers(*program, tv::processor_has_sse42());
  platform.create_window(program->layout.clientWidth, program->layout.clientHeight);
  tv::build_sine_table(program->sine);
  tv::redraw_panel(*program, true);
  // The main loop's workers, as the program runs its frames.
  tv::WorkerPool workers(tv::kPoolThreads);
  tv::UseWorkerPool useWorkers(workers);
  for (auto _ : state) {
    tv::drive_frame(*program);
    platform.present();
    benchmark::DoNotOptimize(program->buffers.renderView[0]);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameDriverTurn)->Unit(benchmark::kMicrosecond);

}  // namespace
