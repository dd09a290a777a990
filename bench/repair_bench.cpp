// Benchmarks of the edge passes (and their face hierarchy alone), inside-vertex marking and
// triangulation on the heart and on a 1,000,000-face tube (a thin 8-sided ring wound 24 times
// round a torus, 62,500 rings, fitted into the unit cube): the same tube the peer tools
// generate with "--gen tube 1000000". The heart is the built-in one, or the 3DS file named by
// TV_HEART_3DS (a heart saved by the program, as the peers read it), read and refreshed as the
// program loads a file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "core/fit.h"
#include "core/memory.h"
#include "ui/program.h"
#include "files/three_ds.h"
#include "mesh/collided_edges.h"
#include "mesh/edges.h"
#include "mesh/face_bvh.h"
#include "mesh/inside_vertices.h"
#include "mesh/refresh.h"
#include "mesh/triangulation.h"
#include "mesh_inputs.h"
#include "objects/heart.h"
#include "support/sine_table.h"

namespace tv {
namespace {

void wound_tube(MeshStore& s, uint32_t faces) {
  const bench::MeshLists m = bench::wound_tube(faces);
  s.vertexCount = uint32_t(m.v.size());
  s.faceCount = uint32_t(m.f.size());
  mesh_allocation(s, AllocMode::Renew);
  std::copy(m.v.begin(), m.v.end(), s.vertices);
  std::copy(m.f.begin(), m.f.end(), s.faces);
  full_refresh(s, TextureMapping{});
}

// The meshes, made once: 0 the heart, 1 the tube.
Program& scene(int which) {
  static Program heart, tube;
  static bool made[2] = {};
  Program& p = which == 0 ? heart : tube;
  if (!made[which]) {
    p.sine = support::sine_table();
    if (which == 0) {
      const char* path = std::getenv("TV_HEART_3DS");
      if (path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
        const ObjectCounts c = count_3ds(image.data(), image.size());
        p.mesh.vertexCount = c.vertexCount, p.mesh.faceCount = c.faceCount;
        mesh_allocation(p.mesh, AllocMode::All);
        load_3ds(image.data(), image.size(), p.mesh.vertices, p.mesh.faces);
      } else {
        build_heart(object_parts(p));
      }
      full_refresh(p.mesh, TextureMapping{});
    } else {
      wound_tube(p.mesh, 1000000);
    }
    made[which] = true;
  }
  return p;
}

void BM_CollidedEdges(benchmark::State& state) {
  MeshStore& s = scene(int(state.range(0))).mesh;
  for (auto _ : state) {
    release_block(s.collidedEdges);
    s.collidedEdges = alloc_array<uint8_t>(s.edgeCount / 8 + 32);
    detect_collided_edges(s);
  }
  state.counters["collided"] = s.collidedEdgeCount;
  state.counters["edges"] = s.edgeCount;
  state.counters["faces"] = s.faceCount;
}
BENCHMARK(BM_CollidedEdges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The edge passes' face hierarchy alone (the rest of the pass time is the edge order and the
// queries).
void BM_FaceBvhBuild(benchmark::State& state) {
  MeshStore& s = scene(int(state.range(0))).mesh;
  uint32_t leaves = 0;
  for (auto _ : state) {
    FaceBvh bvh;
    if (!build_face_bvh(s.vertices, s.faces, s.faceCount, bvh)) state.SkipWithError("memory");
    leaves = bvh.leafCount;
  }
  state.counters["leaves"] = leaves;
}
BENCHMARK(BM_FaceBvhBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmoothInsideEdges(benchmark::State& state) {
  MeshStore& s = scene(int(state.range(0))).mesh;
  std::vector<Vec3> keep(s.vertices, s.vertices + s.vertexCount);
  for (auto _ : state) {
    smooth_inside_edges(s);
    state.PauseTiming();
    std::copy(keep.begin(), keep.end(), s.vertices);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SmoothInsideEdges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 1: workers (0 = this machine's processor count, capped at 15).
void BM_MarkInsideVertices(benchmark::State& state) {
  Program& p = scene(int(state.range(0)));
  const uint32_t workers = state.range(1) ? uint32_t(state.range(1)) : inside_worker_count(std::thread::hardware_concurrency());
  uint32_t count = 0;
  for (auto _ : state) {
    const InsideVertexSet s = mark_inside_vertices(p.mesh.vertices, p.mesh.vertexCount, p.mesh.faces, p.mesh.faceCount,
                                                   p.sine, workers, silent_reporter());
    count = s.count;
    release_block(s.set);
  }
  state.counters["inside"] = count;
  state.counters["workers"] = workers;
}
BENCHMARK(BM_MarkInsideVertices)->Args({0, 0})->Args({0, 4})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

TriangulationView front_view() {
  TriangulationView v;
  v.viewMatrix = {200, 0, 0, 0, 200, 0, 0, 0, 200};
  v.halfWidth = 560, v.halfHeight = 469;
  return v;
}

// The operation alone (what the peer's subdivision does).
void BM_Triangulate(benchmark::State& state) {
  MeshStore& s = scene(int(state.range(0))).mesh;
  const TriangulationView v = front_view();
  uint32_t faces = 0;
  for (auto _ : state) {
    TriangulatedMesh t = triangulate(s, v, TriangulationForm::Plain);
    faces = t.faceCount;
    release_block(t.vertices);
    release_block(t.faces);
  }
  state.counters["faces_after"] = faces;
}
BENCHMARK(BM_Triangulate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole "do triang." command in its "Whol" form: the operation, installing the arrays and
// the full refresh, on a copy of the mesh made outside the timing.
void BM_DoTriangCommand(benchmark::State& state) {
  MeshStore& from = scene(int(state.range(0))).mesh;
  const TriangulationView v = front_view();
  for (auto _ : state) {
    state.PauseTiming();
    MeshStore s;
    s.vertexCount = from.vertexCount, s.faceCount = from.faceCount;
    mesh_allocation(s, AllocMode::Renew);
    std::copy(from.vertices, from.vertices + from.vertexCount, s.vertices);
    std::copy(from.faces, from.faces + from.faceCount, s.faces);
    extract_edges(s);
    state.ResumeTiming();
    TriangulatedMesh t = triangulate(s, v, TriangulationForm::Plain);
    mesh_release(s, ReleaseMode::All);
    install_base_arrays(s, t.vertices, t.vertexCapacity, t.vertexCount, t.faces, t.faceCapacity, t.faceCount);
    full_refresh(s, TextureMapping{});
    benchmark::DoNotOptimize(s.faceCount);
  }
}
BENCHMARK(BM_DoTriangCommand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tv
