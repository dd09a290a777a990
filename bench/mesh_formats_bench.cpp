// Benchmarks of the mesh-library formats on a file given in TORVANE_BENCH_STL (a binary STL,
// e.g. 1,000,000 faces, or a PLY, OFF or OBJ file): reading it (our readers and joining
// corners; read_library: the same file through the library's child process), the full refresh
// of what was read, and writing it again as binary STL.
//   TORVANE_BENCH_STL=tube.stl mesh_formats_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/mesh_store.h"
#include "files/mesh_formats.h"
#include "files/save_file.h"
#include "mesh/refresh.h"

namespace tv {
namespace {

const char* stl_path() { return std::getenv("TORVANE_BENCH_STL"); }

ForeignMesh read_stl() {
  ByteBlock bytes;
  if (read_whole_file(stl_path(), bytes) != ReadResult::Ok) return {};
  return read_foreign_mesh(stl_path(), bytes.data, bytes.size, format_of_path(stl_path()));
}

void BM_read(benchmark::State& state) {
  if (!stl_path()) return state.SkipWithError("set TORVANE_BENCH_STL");
  for (auto _ : state) {
    ForeignMesh m = read_stl();
    if (!m.ok) state.SkipWithError("unreadable");
    state.counters["faces"] = double(m.faces.size());
  }
}

void BM_read_library(benchmark::State& state) {
  if (!stl_path()) return state.SkipWithError("set TORVANE_BENCH_STL");
  for (auto _ : state) {
    ByteBlock bytes;
    if (read_whole_file(stl_path(), bytes) != ReadResult::Ok) return state.SkipWithError("unreadable");
    const ForeignMesh m = read_through_library(stl_path(), bytes.data, bytes.size, format_of_path(stl_path()));
    if (!m.ok) state.SkipWithError("unreadable");
    state.counters["faces"] = double(m.faces.size());
  }
}

void BM_refresh(benchmark::State& state) {
  if (!stl_path()) return state.SkipWithError("set TORVANE_BENCH_STL");
  const ForeignMesh m = read_stl();
  for (auto _ : state) {
    state.PauseTiming();
    MeshStore s;
    s.vertexCount = uint32_t(m.vertices.size());
    s.faceCount = uint32_t(m.faces.size());
    mesh_allocation(s, AllocMode::All);
    std::copy(m.vertices.begin(), m.vertices.end(), s.vertices);
    std::copy(m.faces.begin(), m.faces.end(), s.faces);
    state.ResumeTiming();
    full_refresh(s, TextureMapping{});
  }
}

void BM_write(benchmark::State& state) {
  if (!stl_path()) return state.SkipWithError("set TORVANE_BENCH_STL");
  const ForeignMesh m = read_stl();
  const std::string out = std::string(stl_path()) + ".written.stl";
  for (auto _ : state) {
    std::string error;
    if (!write_foreign_mesh(out, MeshFormat::Stl, false, m.vertices.data(), uint32_t(m.vertices.size()),
                            m.faces.data(), uint32_t(m.faces.size()), error))
      state.SkipWithError(error.c_str());
  }
  std::remove(out.c_str());
}

BENCHMARK(BM_read)->Name("read_stl")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_read_library)->Name("read_library")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_refresh)->Name("full_refresh")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_write)->Name("write_stl")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tv
