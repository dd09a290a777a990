// Benchmarks of inside-face removal, front cropping, crack removal, clipping and orientation
// repair, each timed alone (the refresh that the command runs after it is not included), on
// the heart as "cur object" builds it and on a tube of 1,000,000 faces: a thin ring of 8
// sides wound 24 times round a torus (the shape peer-cgal's `--gen tube` makes), fitted into
// the unit cube. Argument 0 picks the mesh, argument 1 the number of view workers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/fit.h"
#include "core/memory.h"
#include "ui/program.h"
#include "mesh/cracks.h"
#include "mesh/edges.h"
#include "mesh/inside_faces.h"
#include "mesh/orientation.h"
#include "mesh/refresh.h"
#include "mesh_inputs.h"
#include "objects/heart.h"
#include "support/sine_table.h"

namespace tv {
namespace {

using Mesh = bench::MeshLists;

// The heart after "cur object" (built, then prepared).
const Mesh& heart() {
  static const Mesh m = [] {
    Program p;
    p.sine = support::sine_table();
    build_heart(object_parts(p));
    prepare(p.mesh, {}, PrepareForm::WithEdges);
    return Mesh{{p.mesh.vertices, p.mesh.vertices + p.mesh.vertexCount},
                {p.mesh.faces, p.mesh.faces + p.mesh.faceCount}};
  }();
  return m;
}

const Mesh& million() {
  static const Mesh m = [] {
    Mesh t = bench::wound_tube(1000000);
    fit_to_unit_cube(t.v.data(), uint32_t(t.v.size()), FitMode::Scale);
    return t;
  }();
  return m;
}

const Mesh& mesh_for(const benchmark::State& state) { return state.range(0) ? million() : heart(); }

// Loads the mesh and runs prepare, so that normals, edges and screen positions are current.
void load(MeshStore& s, const Mesh& m) {
  mesh_release(s, ReleaseMode::All);
  s.vertexCount = uint32_t(m.v.size());
  s.faceCount = uint32_t(m.f.size());
  mesh_allocation(s, AllocMode::All);
  std::memcpy(s.vertices, m.v.data(), m.v.size() * 12);
  std::memcpy(s.faces, m.f.data(), m.f.size() * 12);
  prepare(s, {}, PrepareForm::WithEdges);
  // Screen positions as a frame would leave them: the fitted points on a 1000-pixel view.
  for (uint32_t i = 0; i < s.vertexCount; ++i)
    s.screenVertices[i] = {s.vertices[i].x * 450 + 500, s.vertices[i].y * 450 + 500, s.vertices[i].z * 450 + 500};
}

void label(benchmark::State& state, uint32_t faces) {
  std::string l = state.range(0) ? "tube 1,000,000" : "heart";
  if (state.range(1)) l += ", " + std::to_string(state.range(1)) + " workers";
  state.SetLabel(l + ", " + std::to_string(faces) + " faces after");
}

void BM_RemoveInsideFaces(benchmark::State& state) {
  MeshStore s;
  for (auto _ : state) {
    state.PauseTiming();
    load(s, mesh_for(state));
    state.ResumeTiming();
    remove_inside_faces(s, support::sine_table(), uint32_t(state.range(1)));
  }
  label(state, s.faceCount);
}
BENCHMARK(BM_RemoveInsideFaces)
    ->Args({0, 15})
    ->Args({0, 4})
    ->Args({0, 1})
    ->Args({1, 15})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_CropFront(benchmark::State& state) {
  MeshStore s;
  for (auto _ : state) {
    state.PauseTiming();
    load(s, mesh_for(state));
    fit_to_unit_cube(s.screenVertices, s.vertexCount, FitMode::Scale);
    state.ResumeTiming();
    crop_front_faces(s, s.screenVertices, support::sine_table(), uint32_t(state.range(1)));
  }
  label(state, s.faceCount);
}
BENCHMARK(BM_CropFront)->Args({0, 15})->Args({1, 15})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RemoveCracks(benchmark::State& state) {
  MeshStore s;
  for (auto _ : state) {
    state.PauseTiming();
    load(s, mesh_for(state));
    state.ResumeTiming();
    remove_cracks(s, uint32_t(state.range(1)));
  }
  label(state, s.faceCount);
}
BENCHMARK(BM_RemoveCracks)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 15})
    ->Args({1, 15})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ClipFaces(benchmark::State& state) {
  MeshStore s;
  const float lo[2] = {0, 0}, hi[2] = {1000, 700};  // cuts the object
  for (auto _ : state) {
    state.PauseTiming();
    load(s, mesh_for(state));
    state.ResumeTiming();
    clip_faces(s, lo, hi);
  }
  label(state, s.faceCount);
}
BENCHMARK(BM_ClipFaces)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepairOrientation(benchmark::State& state) {
  MeshStore s;
  Random random;
  uint32_t turned = 0;
  for (auto _ : state) {
    state.PauseTiming();
    load(s, mesh_for(state));
    // Every other face wound the wrong way, as for peer-cgal's --scramble.
    for (uint32_t f = 0; f < s.faceCount; f += 2) std::swap(s.faces[f].b, s.faces[f].c);
    prepare(s, {}, PrepareForm::WithoutEdges);
    state.ResumeTiming();
    turned = repair_orientation(s, support::sine_table(), random_orientation_view(random), uint32_t(state.range(1)));
  }
  label(state, s.faceCount);
  state.counters["turned"] = turned;
}
BENCHMARK(BM_RepairOrientation)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 4})
    ->Args({1, 4})
    ->Args({0, 15})
    ->Args({1, 15})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tv
