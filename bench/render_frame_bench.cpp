// Whole frames of every draw model at the 1520 x 1008 view of a 1920 x 1080 screen, on the
// heart object (43,070 faces) and on a generated 1,000,000-face sphere. The object turns by
// one step about y per frame, as with "rotary". Reported as frames per second ("fps") and the
// share of the view drawn in the last frame ("coverage").
//   render_bench --benchmark_filter='heart/15$'
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "core/program.h"
#include "files/startup_images.h"
#include "objects/object_builder.h"
#include "render/render_frame.h"

namespace {

using namespace tv;

std::unique_ptr<Program> make_program() {
  auto p = std::make_unique<Program>();
  p->hasSse42 = __builtin_cpu_supports("sse4.2");
  apply_layout(p->layout, 1920, 1080);
  apply_processor_limits(p->table, p->hasSse42);
  allocate_frame_buffers(p->buffers, size_t(p->layout.viewWidth) * p->layout.viewHeight);
  build_sine_table(p->sine);
  startup_images(*p);
  p->view.zoomScale = float(p->layout.viewHeight) / 2;
  return p;
}

Program& heart() {
  static std::unique_ptr<Program> p = [] {
    auto q = make_program();
    q->table[Id::CurObject].current = 1;  // "hrt "
    build_current_object(*q);
    return q;
  }();
  return *p;
}

Program& million() {
  static std::unique_ptr<Program> p = [] {
    auto q = make_program();
    MeshStore& m = q->mesh;
    const int rings = 500, segments = 1000;
    m.vertexCount = uint32_t((rings + 1) * segments);
    m.faceCount = uint32_t(2 * rings * segments);
    mesh_allocation(m, AllocMode::All);
    const float pi = 3.14159265f;
    for (int r = 0; r <= rings; ++r)
      for (int s = 0; s < segments; ++s) {
        const float th = pi * float(r) / rings, ph = 2 * pi * float(s) / segments;
        const Vec3 v = {std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
        const uint32_t i = uint32_t(r * segments + s);
        m.vertices[i] = v;
        m.vertexNormals[i] = v;
        m.texCoords[i] = {v.x * 255 + 255, v.y * 255 + 255};
        m.texelCoords[i] = {int16_t(v.x * 255 + 255), int16_t(v.y * 255 + 255)};
      }
    uint32_t f = 0;
    for (int r = 0; r < rings; ++r)
      for (int s = 0; s < segments; ++s) {
        const uint32_t a = uint32_t(r * segments + s), b = uint32_t(r * segments + (s + 1) % segments);
        const uint32_t c = a + segments, d = b + segments;
        m.faces[f] = {a, b, d};
        m.faceNormals[f++] = m.vertexNormals[a];
        m.faces[f] = {a, d, c};
        m.faceNormals[f++] = m.vertexNormals[a];
      }
    return q;
  }();
  return *p;
}

void run_frames(benchmark::State& state, Program& p) {
  const int dm = int(state.range(0));
  if (dm >= 19 && !p.hasSse42) {
    state.SkipWithError("draw model needs SSE4.2");
    return;
  }
  p.table[Id::DrModel].current = uint8_t(dm);
  render_frame(p);  // warm-up
  for (auto _ : state) {
    p.view.rotationAngles[0] += 1;
    render_frame(p);
    benchmark::DoNotOptimize(p.buffers.renderView[0]);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["faces"] = p.mesh.faceCount;
  // Share of the view the last frame drew over (not the background), to compare workloads.
  const size_t n = size_t(p.layout.viewWidth) * p.layout.viewHeight;
  const uint32_t background = dm >= 21 ? 0xFFFFFFFFu : 0u;
  size_t drawn = 0;
  for (size_t i = 0; i < n; ++i) drawn += p.buffers.renderView[i] != background;
  state.counters["coverage"] = double(drawn) / double(n);
}

void BM_heart(benchmark::State& state) { run_frames(state, heart()); }
void BM_million(benchmark::State& state) { run_frames(state, million()); }

BENCHMARK(BM_heart)->Name("heart")->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_million)->Name("million")->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
