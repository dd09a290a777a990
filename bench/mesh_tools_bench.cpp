// Benchmarks of the check report, coherent orientation and hole filling: on the heart
// (43,070 faces), on 5,000 closed tori (1,000,000 faces) and, for hole filling, on 1,000 tori
// with a hole of four edges each.
//   mesh_tools_bench --benchmark_filter='check|topology|orient|fill'
// With TORVANE_BENCH_OFF="first.off second.off" the check and orientation run on those OFF
// files instead (argument 0 and 1), so figures can be set beside other tools on the same files.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/mesh_store.h"
#include "mesh/coherent_orientation.h"
#include "mesh/holes.h"
#include "mesh/mesh_check.h"
#include "mesh/topology.h"
#include "mesh_inputs.h"

namespace tv {
namespace {

using Mesh = bench::MeshLists;

// count tori of 10 x 10 quads; with `holed`, each loses one quad (a hole of four edges).
Mesh tori(uint32_t count, bool holed) {
  Mesh m;
  for (uint32_t t = 0; t < count; ++t) {
    const size_t first = m.f.size();
    bench::add_tube(m, 10, 10, {float(t % 100) * 3, float(t / 100) * 3, 0});
    if (holed) m.f.erase(m.f.begin() + long(first) + 20, m.f.begin() + long(first) + 22);
  }
  return m;
}

// A triangle OFF file (the header, the counts, the points, "3 a b c" faces).
Mesh read_off(const std::string& path) {
  Mesh m;
  std::ifstream in(path);
  std::string header;
  size_t nv = 0, nf = 0, ne = 0;
  in >> header >> nv >> nf >> ne;
  m.v.resize(nv);
  for (Vec3& p : m.v) in >> p.x >> p.y >> p.z;
  for (size_t i = 0; i < nf; ++i) {
    uint32_t k = 0;
    Face f{};
    in >> k >> f.a >> f.b >> f.c;
    if (k == 3) m.f.push_back(f);
  }
  return m;
}

const std::vector<Mesh>& files() {
  static const std::vector<Mesh> files = [] {
    std::vector<Mesh> v;
    if (const char* list = std::getenv("TORVANE_BENCH_OFF")) {
      std::istringstream names(list);
      for (std::string name; names >> name;) v.push_back(read_off(name));
    }
    return v;
  }();
  return files;
}

const Mesh& mesh_of(int which) {
  if (size_t(which) < files().size()) return files()[size_t(which)];
  return which == 0 ? bench::heart_mesh() : bench::million_faces();
}

void BM_check(benchmark::State& state) {
  const Mesh& m = mesh_of(int(state.range(0)));
  for (auto _ : state) {
    MeshReport r = check_mesh(m.v.data(), uint32_t(m.v.size()), m.f.data(), uint32_t(m.f.size()));
    benchmark::DoNotOptimize(r);
  }
  state.counters["faces"] = double(m.f.size());
}

// The half-edge topology alone, and the check of a store whose topology is kept from the last
// check (the faces unchanged: only their fingerprint is taken again).
void BM_topology(benchmark::State& state) {
  const Mesh& m = mesh_of(int(state.range(0)));
  for (auto _ : state) {
    EdgeTopology t = build_edge_topology(m.f.data(), uint32_t(m.f.size()), uint32_t(m.v.size()));
    benchmark::DoNotOptimize(t.edgeCount);
  }
}

// A store holding the mesh's vertices and faces only.
void fill_store(MeshStore& s, const Mesh& m) {
  s.vertexCount = uint32_t(m.v.size());
  s.faceCount = uint32_t(m.f.size());
  mesh_allocation(s, AllocMode::BaseOnly);
  std::copy(m.v.begin(), m.v.end(), s.vertices);
  std::copy(m.f.begin(), m.f.end(), s.faces);
}

void BM_check_kept(benchmark::State& state) {
  MeshStore s;
  fill_store(s, mesh_of(int(state.range(0))));
  check_mesh(s);
  for (auto _ : state) {
    MeshReport r = check_mesh(s);
    benchmark::DoNotOptimize(r);
  }
}

void BM_orient(benchmark::State& state) {
  const Mesh& m = mesh_of(int(state.range(0)));
  std::vector<Face> faces;
  for (auto _ : state) {
    state.PauseTiming();
    faces = m.f;
    // Generated meshes are wound right: turn every third face. Files are taken as they are.
    if (files().empty())
      for (size_t i = 0; i < faces.size(); i += 3) std::swap(faces[i].b, faces[i].c);
    state.ResumeTiming();
    Orienting r = orient_coherently(faces.data(), uint32_t(faces.size()), m.v.data(), uint32_t(m.v.size()));
    benchmark::DoNotOptimize(r);
  }
}

void BM_fill_holes(benchmark::State& state) {
  static const Mesh holed = tori(1000, true);
  for (auto _ : state) {
    state.PauseTiming();
    MeshStore s;
    fill_store(s, holed);
    state.ResumeTiming();
    HoleFilling r = fill_holes(s);
    benchmark::DoNotOptimize(r);
    if (r.holes != 1000) state.SkipWithError("expected 1,000 holes");
  }
}

BENCHMARK(BM_check)->Name("check")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_topology)->Name("topology")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_check_kept)->Name("check_kept_topology")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_orient)->Name("orient")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fill_holes)->Name("fill_holes_1000")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tv
