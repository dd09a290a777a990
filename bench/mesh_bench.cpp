// Benchmarks of the mesh core on a grid of small closed tubes (tori) of 1,000,000 faces in
// 5,000 chunks, one tube of about 43,000 faces and the heart (chunk detection also on the
// peers' 1,000,000-face wound tube).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/mesh_store.h"
#include "core/parallel.h"
#include "core/worker_pool.h"
#include "mesh/chunk_order.h"
#include "mesh/chunks.h"
#include "mesh/edges.h"
#include "mesh/normals.h"
#include "mesh/record_sort.h"
#include "mesh/refresh.h"
#include "mesh/unused_vertices.h"
#include "mesh/weld.h"
#include "mesh_inputs.h"

namespace tv {
namespace {

using Generated = bench::MeshLists;
using bench::million_faces;

// The counts must be set before mesh_allocation, which sizes the lists from them. The copies take
// 12 bytes an element, so Vec3 and Face must each stay three packed 32-bit values.
void load(MeshStore& s, const Generated& g) {
  s.vertexCount = uint32_t(g.v.size());
  s.faceCount = uint32_t(g.f.size());
  mesh_allocation(s, AllocMode::Renew);
  std::memcpy(s.vertices, g.v.data(), g.v.size() * 12);
  std::memcpy(s.faces, g.f.data(), g.f.size() * 12);
}

// Argument 0: the 43,000-face tube, 1: the 1,000,000-face grid of tubes, 2: the heart, 3: the
// 1,000,000-face wound tube the peers generate.
const Generated& mesh_for(const benchmark::State& state) {
  // Each case returns a reference to a mesh in static storage, generated when it is first asked
  // for and valid for the rest of the run.
  switch (state.range(0)) {
    case 1: return million_faces();
    case 2: return bench::heart_mesh();
    case 3: {
      static const Generated tube = bench::wound_tube(1000000);
      return tube;
    }
    default: return bench::small_tube();
  }
}
void label(benchmark::State& state) {
  // The order must follow the cases of mesh_for, since the same argument picks the name; a value
  // above 3 would read past the end.
  static const char* const names[] = {"43,000-face tube", "1,000,000 faces", "heart, 43,070 faces",
                                      "wound tube, 1,000,000 faces"};
  state.SetLabel(names[state.range(0)]);
}

// 3,000,000 records draw their keys from 0 to 999,999, so about three share a key on average.
// BM_StdSortForScale uses the same fixed seed, so both sorts get identical input.
void BM_RecordSort(benchmark::State& state) {
  const uint32_t n = 3000000;
  std::mt19937 rng(1);
  std::vector<KeyedRecord> in(n), a(n), scratch(n);
  for (uint32_t i = 0; i < n; ++i) in[i] = {uint32_t(rng() % 1000000), i};
  for (auto _ : state) {
    state.PauseTiming();
    // The sort overwrites its input, so the unsorted records are copied back before each call,
    // outside the timed part.
    a = in;
    state.ResumeTiming();
    record_sort(a.data(), scratch.data(), n);
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_RecordSort)->Unit(benchmark::kMillisecond);

void BM_StdSortForScale(benchmark::State& state) {
  const uint32_t n = 3000000;
  std::mt19937 rng(1);
  std::vector<KeyedRecord> in(n), a(n);
  for (uint32_t i = 0; i < n; ++i) in[i] = {uint32_t(rng() % 1000000), i};
  for (auto _ : state) {
    state.PauseTiming();
    a = in;
    state.ResumeTiming();
    // Records with equal keys may end in any order, as std::sort is not stable. The keys stay
    // below 1,000,000, so the signed cast does not change how they compare.
    std::sort(a.begin(), a.end(), [](const KeyedRecord& x, const KeyedRecord& y) { return int32_t(x.key) < int32_t(y.key); });
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_StdSortForScale)->Unit(benchmark::kMillisecond);

void BM_ExtractEdges(benchmark::State& state) {
  MeshStore s;
  load(s, mesh_for(state));
  for (auto _ : state) benchmark::DoNotOptimize(extract_edges(s));
  label(state);
}
BENCHMARK(BM_ExtractEdges)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DetectChunks(benchmark::State& state) {
  MeshStore s;
  load(s, mesh_for(state));
  // The main loop's workers, as the program detects with them.
  WorkerPool workers(kPoolThreads);
  // Declared after the pool, so it is destroyed before the pool it refers to.
  UseWorkerPool useWorkers(workers);
  for (auto _ : state) {
    detect_chunks(s, ChunkForm::Full, true);
    // Releasing the list is part of the measured time, and each detection starts without the list
    // of the previous one.
    release_incidence_list(s);
  }
  label(state);
}
BENCHMARK(BM_DetectChunks)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_VertexNormals(benchmark::State& state) {
  MeshStore s;
  load(s, mesh_for(state));
  compute_face_normals(s);
  for (auto _ : state) {
    state.PauseTiming();
    // compute_vertex_normals uses up the list, so every iteration needs a new detection. The face
    // normals stay valid and are computed only once.
    detect_chunks(s, ChunkForm::ListOnly, true);
    state.ResumeTiming();
    compute_vertex_normals(s);  // four workers; releases the list
  }
  label(state);
}
// Wall time is used because the library's default CPU time covers the benchmark's own thread and
// would miss work done on the other workers.
BENCHMARK(BM_VertexNormals)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Chunk sorting and chunk optimisation after a detection and the normals.
void BM_SortAndOptimizeChunks(benchmark::State& state) {
  MeshStore s;
  for (auto _ : state) {
    state.PauseTiming();
    // The timed steps change the store, so each iteration starts again from the generated mesh.
    // The detection must come before the vertex normals, which need its list.
    load(s, mesh_for(state));
    detect_chunks(s, ChunkForm::Full, true);
    compute_face_normals(s);
    compute_vertex_normals(s);
    state.ResumeTiming();
    sort_chunks(s);
    optimize_chunks(s);
  }
  label(state);
}
BENCHMARK(BM_SortAndOptimizeChunks)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullRefresh(benchmark::State& state) {
  MeshStore s;
  for (auto _ : state) {
    state.PauseTiming();
    load(s, mesh_for(state));
    state.ResumeTiming();
    full_refresh(s, {});
  }
  label(state);
}
BENCHMARK(BM_FullRefresh)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every other vertex unused: 500,000 gaps of one vertex.
void BM_RemoveUnusedVertices(benchmark::State& state) {
  const Generated& g = million_faces();
  std::vector<Vec3> v(g.v.size() * 2);
  std::vector<Face> f = g.f;
  // Old vertex i becomes 2i + 1, so a face {0, 10, 11} turns into {1, 21, 23} and the even places
  // belong to no face. The highest index, 499,999, becomes 999,999, the last of the doubled list.
  for (Face& x : f) x = {2 * x.a + 1, 2 * x.b + 1, 2 * x.c + 1};
  std::vector<Vec3> vw;
  std::vector<Face> fw;
  for (auto _ : state) {
    state.PauseTiming();
    vw = v;
    fw = f;
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        remove_unused_vertices(fw.data(), vw.data(), uint32_t(fw.size()), uint32_t(vw.size()), silent_reporter()));
  }
  state.SetLabel(std::to_string(g.v.size()) + " gaps");
}
BENCHMARK(BM_RemoveUnusedVertices)->Unit(benchmark::kMillisecond);

// Every vertex used (as in nearly every refresh): the pass only has to find that out.
void BM_RemoveUnusedVerticesNoneUnused(benchmark::State& state) {
  MeshStore s;
  load(s, mesh_for(state));
  for (auto _ : state) benchmark::DoNotOptimize(remove_unused_vertices(s));
  label(state);
}
BENCHMARK(BM_RemoveUnusedVerticesNoneUnused)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100,000 vertices at random places of a 1000 x 1000 pixel target area, tolerance 4.
void BM_Weld(benchmark::State& state) {
  const uint32_t nv = 100000;
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> pos(0, 1000), depth(0, 100);
  std::vector<Vec3> screen(nv);
  for (auto& p : screen) p = {pos(rng), pos(rng), depth(rng)};
  std::vector<Face> faces;
  for (uint32_t i = 0; i + 2 < nv; i += 3) faces.push_back({i, i + 1, i + 2});
  // The loop stops at {99996, 99997, 99998}, which leaves vertex 99,999 without a face. This extra
  // face takes it in, so every vertex is used.
  faces.push_back({nv - 1, 0, 1});
  const float tmin[2] = {0, 0}, tmax[2] = {1000, 1000};
  uint32_t left = 0;
  MeshStore s;
  for (auto _ : state) {
    state.PauseTiming();
    // Welding lowers the store's vertex count, so both counts are set again before the allocation
    // that depends on them.
    s.vertexCount = nv;
    s.faceCount = uint32_t(faces.size());
    mesh_allocation(s, AllocMode::Renew);
    std::memcpy(s.vertices, screen.data(), nv * 12);
    std::memcpy(s.screenVertices, screen.data(), nv * 12);
    std::memcpy(s.faces, faces.data(), faces.size() * 12);
    state.ResumeTiming();
    weld_vertices(s, 4, state.range(0), tmin, tmax);
    left = s.vertexCount;
  }
  state.SetLabel("mask " + std::to_string(state.range(0)) + ", " + std::to_string(left) + " vertices left");
}
BENCHMARK(BM_Weld)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tv
