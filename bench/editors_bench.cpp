// The per-frame edits on the heart (21,548 vertices after its prepare): the lattice over the
// whole object in both modes, the next-mesh edit of the whole object with moved knobs, the
// placement of the parts, and the one-off "DoDefNxNor" push. Reports the time of one call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "mesh/refresh.h"
#include "objects/heart.h"
#include "objects/lattice.h"
#include "objects/next_mesh.h"
#include "render/next_normals.h"
#include "support/sine_table.h"
#include "ui/program.h"

namespace {

struct Heart {
  tv::Program p;
  std::vector<tv::Vec3> screen, vertices;
  Heart() {
    p.sine = tv::support::sine_table();
    tv::prepare_lattice(p.lattice);
    tv::build_heart(object_parts(p));
    tv::prepare(p.mesh, tv::TextureMapping{}, tv::PrepareForm::WithEdges);
    p.layout.viewHalfWidth = 760;
    p.layout.viewHalfHeight = 505;
    p.view.zoomScale = 505.0f;
    p.view.rotationMatrix = tv::mat3_rotation_from_angles(p.sine, 30, 40, 50);
    p.view.viewMatrix = p.view.rotationMatrix;
    tv::mat3_scale(p.view.viewMatrix, p.view.zoomScale);
    tv::MeshStore& m = p.mesh;
    tv::transform_points(p.view.viewMatrix, m.vertices, m.screenVertices, m.vertexCount);
    tv::transform_points(p.view.rotationMatrix, m.vertexNormals, m.viewVertexNormals, m.vertexCount);
    screen.assign(m.screenVertices, m.screenVertices + m.vertexCount);
    vertices.assign(m.vertices, m.vertices + m.vertexCount);
  }
  void restore() {
    std::copy(screen.begin(), screen.end(), p.mesh.screenVertices);
    std::copy(vertices.begin(), vertices.end(), p.mesh.vertices);
  }
};

void lattice(benchmark::State& state, tv::LatticeMode mode) {
  Heart h;
  h.p.lattice.points[5].x += 0.2f;  // a moved point, as after a drag
  for (auto _ : state) {
    state.PauseTiming();
    h.restore();
    state.ResumeTiming();
    tv::apply_lattice(h.p.lattice, mode, h.p.view.rotationMatrix, h.p.mesh.screenVertices, h.p.mesh.vertexCount,
                      h.p.view.zoomScale, {0, 0, 0});
  }
  state.counters["vertices"] = double(h.p.mesh.vertexCount);
}
void BM_LatticePatch(benchmark::State& state) { lattice(state, tv::LatticeMode::Patch); }
void BM_LatticeVolume(benchmark::State& state) { lattice(state, tv::LatticeMode::Volume); }

void BM_NextMeshEditWhole(benchmark::State& state) {
  Heart h;
  h.p.table[tv::Id::NextMEdit].current = uint8_t(tv::NextMeshMode::Whole);
  h.p.pointer.nextMeshControls[tv::knob::K3y] = 260;
  h.p.pointer.nextMeshControls[tv::knob::K4x] = 400;
  for (auto _ : state) {
    state.PauseTiming();
    h.restore();
    state.ResumeTiming();
    tv::next_mesh_edit(next_mesh_parts(h.p), edit_modes(h.p.table));
  }
}

void BM_PlaceParts(benchmark::State& state) {
  Heart h;
  h.p.editor.nextMeshVertexCount = 4;
  for (auto _ : state) tv::place_parts(next_mesh_parts(h.p), edit_modes(h.p.table));
}

void BM_DeformByNextNormals(benchmark::State& state) {
  Heart h;
  // The heart's last 52 vertices as the next mesh (its heart-and-cross part's faces are the
  // last ones too): a real overlap on the screen.
  h.p.editor.nextMeshVertexCount = 52;
  h.p.editor.nextMeshFaceCount = 100;
  h.p.table[tv::Id::SetApTol].current = 1;
  for (auto _ : state) {
    state.PauseTiming();
    h.restore();
    state.ResumeTiming();
    benchmark::DoNotOptimize(tv::deform_by_next_normals(frame_parts(h.p), h.p.table.option(tv::Id::SetApTol)));
  }
}

}  // namespace

BENCHMARK(BM_LatticePatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatticeVolume)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextMeshEditWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeformByNextNormals)->Unit(benchmark::kMillisecond);
