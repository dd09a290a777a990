// Simplification to half and to a tenth of the faces on the heart (43,070 faces) and on the
// 1,000,000-face wound tube the peer tools make with "--gen tube 1000000": our quadric
// collapser, the vertex-keeping mode on meshoptimizer, and meshoptimizer's call alone as the
// peer makes it. Args: the mesh (0 the heart, 1 the tube), the ratio in tenths.
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>

#include <cfloat>

#include "core/parallel.h"
#include "core/worker_pool.h"
#include "mesh/simplify.h"
#include "mesh_inputs.h"

namespace tv {
namespace {

const bench::MeshLists& mesh(int which) {
  static const bench::MeshLists tube = bench::wound_tube(1000000);
  return which == 0 ? bench::heart_mesh() : tube;
}

void run(benchmark::State& state, bool keepVertices) {
  const bench::MeshLists& m = mesh(int(state.range(0)));
  // The main loop's workers, as the program simplifies with them.
  WorkerPool workers(kPoolThreads);
  UseWorkerPool useWorkers(workers);
  SimplifiedMesh r;
  for (auto _ : state)
    r = simplify(m.v.data(), uint32_t(m.v.size()), m.f.data(), uint32_t(m.f.size()),
                 {double(state.range(1)) / 10, -1, keepVertices});
  state.counters["faces"] = double(r.faces.size());
  state.counters["error"] = r.error;
  state.counters["retries"] = r.retries;
}

void BM_Simplify(benchmark::State& state) { run(state, false); }
void ratios(benchmark::internal::Benchmark* b) {
  for (int m : {0, 1})
    for (int tenths : {5, 1}) b->Args({m, tenths});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Simplify)->Apply(ratios);

void BM_SimplifyKeepingVertices(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_SimplifyKeepingVertices)->Apply(ratios);

// meshopt_simplify alone, without borders locked or any check: what the peer times.
void BM_MeshoptAlone(benchmark::State& state) {
  const bench::MeshLists& m = mesh(int(state.range(0)));
  const size_t n = m.f.size() * 3;
  std::vector<uint32_t> out(n);
  // The peer's target: the ratio times the index count.
  const size_t target = size_t(double(n) * double(state.range(1)) / 10);
  size_t kept = 0;
  for (auto _ : state)
    kept = meshopt_simplify(out.data(), &m.f[0].a, n, &m.v[0].x, m.v.size(), sizeof(Vec3), target, FLT_MAX);
  state.counters["faces"] = double(kept / 3);
}
BENCHMARK(BM_MeshoptAlone)->Apply(ratios);

}  // namespace
}  // namespace tv
