// Benchmarks of the undo history: what taking a step adds to a command on the heart (43,070
// faces), and undo and redo on 5,000 tori (1,000,000 faces).
//   undo_bench --benchmark_filter='Heart'        the command alone, then with its step
//   undo_bench --benchmark_filter='Million'      the first undo of a fresh step, then undo+redo
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "ui/program.h"
#include "mesh/refresh.h"
#include "objects/object_builder.h"
#include "ui/dispatch.h"
#include "ui/handlers.h"
#include "ui/undo.h"

namespace tv {
namespace {

std::unique_ptr<Program> program_with_buffers() {
  auto p = std::make_unique<Program>();
  apply_layout(p->layout, 1024, 768);
  p->layout.maxViewWidth = p->layout.viewWidth;
  p->layout.maxViewHeight = p->layout.viewHeight;
  allocate_frame_buffers(p->buffers, size_t(p->layout.viewWidth) * p->layout.viewHeight);
  p->undo.enabled = true;
  return p;
}

std::unique_ptr<Program> heart() {
  auto p = program_with_buffers();
  p->table[Id::CurObject].current = 1;  // "hrt "
  build_current_object(object_parts(*p));
  return p;
}

void add_torus(std::vector<Vec3>& v, std::vector<Face>& f, Vec3 at) {
  constexpr uint32_t rings = 10, segments = 10;
  const uint32_t base = uint32_t(v.size());
  for (uint32_t r = 0; r < rings; ++r)
    for (uint32_t k = 0; k < segments; ++k) {
      const float a = 6.2831853f * float(r) / float(rings), b = 6.2831853f * float(k) / float(segments);
      const float rad = 1.0f + 0.3f * std::cos(b);
      v.push_back({at.x + rad * std::cos(a), at.y + rad * std::sin(a), at.z + 0.3f * std::sin(b)});
    }
  auto id = [&](uint32_t r, uint32_t k) { return base + (r % rings) * segments + (k % segments); };
  for (uint32_t r = 0; r < rings; ++r)
    for (uint32_t k = 0; k < segments; ++k) {
      f.push_back({id(r, k), id(r + 1, k), id(r + 1, k + 1)});
      f.push_back({id(r, k), id(r + 1, k + 1), id(r, k + 1)});
    }
}

std::unique_ptr<Program> million() {
  auto p = program_with_buffers();
  std::vector<Vec3> v;
  std::vector<Face> f;
  for (uint32_t t = 0; t < 5000; ++t) add_torus(v, f, {float(t % 100) * 3, float(t / 100) * 3, 0});
  MeshStore& m = p->mesh;
  m.vertexCount = uint32_t(v.size());
  m.faceCount = uint32_t(f.size());
  mesh_allocation(m, AllocMode::All);
  std::copy(v.begin(), v.end(), m.vertices);
  std::copy(f.begin(), f.end(), m.faces);
  full_refresh(m, TextureMapping{});
  return p;
}

// The commands measured on the heart: each can run again and again on its own result.
const Id kHeartCommands[] = {Id::RmDeadTr, Id::RmUnuVer, Id::SortChunk, Id::FixNormV, Id::RmInsFac, Id::DoDefNxNor};

void run_command(Program& p, Id id, bool withStep) {
  p.table.pendingId = uint16_t(id);
  if (withStep) {
    dispatch(p);  // the command inside its undo step
  } else {
    handler_for(uint16_t(id))(p);
    p.table.pendingId = 0;
  }
}

void BM_HeartCommand(benchmark::State& state) {
  const Id id = kHeartCommands[state.range(0)];
  const bool withStep = state.range(1) != 0;
  auto p = heart();
  for (auto _ : state) run_command(*p, id, withStep);
  state.SetLabel(std::string(p->table[id].label) + (withStep ? " with its step" : " alone"));
  state.counters["steps"] = double(p->undo.done.size());
  state.counters["historyMB"] = double(p->undo.bytes) / (1 << 20);
}
BENCHMARK(BM_HeartCommand)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// The same, timed in parts within each run: the snapshot before the handler, the handler, and
// the step made after it. Machine load moves whole runs; the parts of one run share it.
void BM_HeartStepParts(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const Id id = kHeartCommands[state.range(0)];
  auto p = heart();
  const Handler handler = handler_for(uint16_t(id));
  double capture = 0, command = 0, commit = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Clock::time_point t1, t2;
    {
      UndoScope step(*p, "bench");
      t1 = Clock::now();
      handler(*p);
      t2 = Clock::now();
    }
    const auto t3 = Clock::now();
    capture += std::chrono::duration<double, std::milli>(t1 - t0).count();
    command += std::chrono::duration<double, std::milli>(t2 - t1).count();
    commit += std::chrono::duration<double, std::milli>(t3 - t2).count();
  }
  const double n = double(state.iterations());
  state.counters["snapshot_ms"] = capture / n;
  state.counters["command_ms"] = command / n;
  state.counters["step_ms"] = commit / n;
  state.counters["added_pct"] = 100.0 * (capture + commit) / command;
  state.SetLabel(std::string(p->table[id].label));
}
BENCHMARK(BM_HeartStepParts)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The slowest exchange: the first undo of a step, which copies the kept arrays into new
// blocks for the store. The command itself runs outside the timing.
void BM_MillionFirstUndo(benchmark::State& state) {
  const Id id = Id(state.range(0));
  auto p = million();
  for (auto _ : state) {
    state.PauseTiming();
    run_command(*p, id, true);
    state.ResumeTiming();
    undo_step(*p);
  }
  state.SetLabel(std::string(p->table[id].label));
  state.counters["stepMB"] = p->undo.undone.empty() ? 0.0 : double(p->undo.undone.back().bytes) / (1 << 20);
}
BENCHMARK(BM_MillionFirstUndo)
    ->Arg(int(Id::RmDeadTr))
    ->Arg(int(Id::SortChunk))
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Undo and redo once the step's blocks have been through the store: exchanges of blocks.
void BM_MillionUndoRedo(benchmark::State& state) {
  auto p = million();
  run_command(*p, Id::RmDeadTr, true);
  for (auto _ : state) {
    undo_step(*p);
    redo_step(*p);
  }
  state.SetLabel("undo + redo of Rm dead tr");
}
BENCHMARK(BM_MillionUndoRedo)->Unit(benchmark::kMillisecond);

// A step on the million faces that takes the command's time, for the ratio there too.
void BM_MillionCommand(benchmark::State& state) {
  const bool withStep = state.range(0) != 0;
  auto p = million();
  for (auto _ : state) run_command(*p, Id::RmDeadTr, withStep);
  state.SetLabel(withStep ? "Rm dead tr with its step" : "Rm dead tr alone");
}
BENCHMARK(BM_MillionCommand)->Arg(0)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tv
