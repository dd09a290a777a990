// 3DS reading and writing of a large object: 1,000,000 faces in 16 mesh objects. Reports
// bytes per second of the file image.
#include <benchmark/benchmark.h>

#include <vector>

#include "files/three_ds.h"

namespace {

// An object has 126 x 251 = 31,626 vertices and 62,500 faces. Both must stay below 65,536, because
// 3DS stores these counts and the vertex indices in 16 bits.
constexpr uint32_t kObjects = 16, kColumns = 125, kRows = 250;  // 2 * 125 * 250 = 62,500 faces each

// Every object a grid of quads, its faces tagged with its chunk id so the writer keeps the
// 16 objects apart.
void fill(tv::MeshStore& s) {
  const uint32_t perV = (kColumns + 1) * (kRows + 1), perF = 2 * kColumns * kRows;
  s.vertexCount = kObjects * perV;
  s.faceCount = kObjects * perF;
  tv::mesh_allocation(s, tv::AllocMode::BaseOnly);
  s.faceChunkIds = tv::alloc_array<uint16_t>(size_t(s.faceCount) * 2 + 20);
  s.chunkCount = kObjects;
  uint32_t f = 0;
  for (uint32_t o = 0; o < kObjects; ++o) {
    // The objects share no vertices: object o owns the block of perV vertices starting here, while
    // f runs on through the faces of all 16.
    const uint32_t base = o * perV;
    for (uint32_t r = 0; r <= kRows; ++r)
      for (uint32_t c = 0; c <= kColumns; ++c)
        s.vertices[base + r * (kColumns + 1) + c] = {float(c), float(r), float(o)};
    for (uint32_t r = 0; r < kRows; ++r)
      for (uint32_t c = 0; c < kColumns; ++c) {
        // a and b are neighbours in one row, d and e the points below them in the next. The first
        // quad has a = 0, b = 1, d = 126, e = 127 and gives the faces {0, 1, 126} and {1, 127,
        // 126}.
        const uint32_t a = base + r * (kColumns + 1) + c, b = a + 1, d = a + kColumns + 1, e = d + 1;
        s.faces[f] = {a, b, d};
        // Chunk ids count from 1, so object 0 gets 1 and the last gets 16, equal to chunkCount. f
        // moves on only here, after the face and its id have gone to the same index.
        s.faceChunkIds[f++] = uint16_t(o + 1);
        s.faces[f] = {b, e, d};
        s.faceChunkIds[f++] = uint16_t(o + 1);
      }
  }
}

void BM_Write3ds(benchmark::State& state) {
  tv::MeshStore s;
  fill(s);
  size_t bytes = 0;
  for (auto _ : state) {
    tv::ByteBlock b = tv::build_3ds(s);
    bytes = b.size;
    benchmark::DoNotOptimize(b.data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["faces"] = double(s.faceCount);
}
BENCHMARK(BM_Write3ds)->Unit(benchmark::kMillisecond);

void BM_Load3ds(benchmark::State& state) {
  tv::MeshStore s;
  fill(s);
  tv::ByteBlock image = tv::build_3ds(s);
  std::vector<tv::Vec3> vertices(s.vertexCount + 1);
  std::vector<tv::Face> faces(s.faceCount);
  tv::ObjectCounts got;
  for (auto _ : state) {
    // Counting is timed together with loading, so the image is gone through by both calls and the
    // rate covers the pair.
    const tv::ObjectCounts c = tv::count_3ds(image.data, image.size);
    got = tv::load_3ds(image.data, image.size, vertices.data(), faces.data());
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(faces.data());
  }
  // Checked once after the timing, and by counts only: 1,000,000 faces in 16 objects must come
  // back, or the result is reported as an error.
  if (got.faceCount != s.faceCount || got.objectCount != kObjects) state.SkipWithError("file did not read back");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size));
  state.counters["objects"] = double(got.objectCount);
}
BENCHMARK(BM_Load3ds)->Unit(benchmark::kMillisecond);

}  // namespace
