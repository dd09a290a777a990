// The quadrant rasteriser of draw models 15 and above: the depth pre-pass on the calling thread,
// then four quadrant threads (the parallel runner) that each walk every face with the float
// walker and shade the pixels of their own quarter of the view. No back-face culling here.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/parallel.h"
#include "core/program.h"
#include "render/raster.h"
#include "render/transparency.h"

namespace tv {

void run_nearest_depth_prepass(Program& p) {
  MeshStore& m = p.mesh;
  if (!m.derived_ready()) return;
  const LightInputs none{};
  SpanTarget t = make_span_target(p, {0, p.layout.viewHeight, 0, p.layout.viewWidth}, 15, none);
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    const Face& face = m.faces[f];
    const Vec3* sv[3] = {&m.screenVertices[face.a], &m.screenVertices[face.b], &m.screenVertices[face.c]};
    IntVertex iv[3];
    for (int k = 0; k < 3; ++k) iv[k] = {round_saturate16(sv[k]->x), round_saturate16(sv[k]->y)};
    const float z[3] = {sv[0]->z, sv[1]->z, sv[2]->z};
    walk_flat(iv, z, t, nearest_depth_span);
  }
}

void rasterise_quadrant(Program& p, int quadrant, const LightInputs& lights) {
  MeshStore& m = p.mesh;
  if (!m.derived_ready()) return;
  const int dm = p.table.option(Id::DrModel);
  const Region region = quadrant_region(p.layout.viewWidth, p.layout.viewHeight, quadrant);
  SpanTarget t = make_span_target(p, region, dm, lights);
  run_quadrant_prepass(p, dm, t);
  const FloatSpan span = dm <= 16 ? quadrant_span_for(dm) : transparency_span(p, dm, t);
  if (!span) return;
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    const Face& face = m.faces[f];
    const uint32_t vi[3] = {face.a, face.b, face.c};
    IntVertex iv[3];
    FloatVertexValues val[3];
    for (int k = 0; k < 3; ++k) {
      const Vec3& s = m.screenVertices[vi[k]];
      iv[k] = {round_saturate16(s.x), round_saturate16(s.y)};
    }
    // Faces wholly outside the quadrant are skipped before their values are gathered.
    const int32_t minY = std::min({iv[0].y, iv[1].y, iv[2].y}), maxY = std::max({iv[0].y, iv[1].y, iv[2].y});
    const int32_t minX = std::min({iv[0].x, iv[1].x, iv[2].x}), maxX = std::max({iv[0].x, iv[1].x, iv[2].x});
    if (maxY <= region.top || minY >= region.bottom || maxX <= region.left || minX >= region.right) continue;
    for (int k = 0; k < 3; ++k) {
      const TexPair uv = m.texCoords[vi[k]];
      val[k] = {m.viewVertexNormals[vi[k]], uv.u, uv.v, m.screenVertices[vi[k]].z};
    }
    t.face = f;
    walk_float(iv, val, t, span);
  }
}

void run_quadrant_rasteriser(Program& p) {
  const int dm = p.table.option(Id::DrModel);
  const size_t pixels = size_t(p.layout.viewWidth) * p.layout.viewHeight;
  std::memset(p.buffers.fragmentCount, 0, pixels);
  if (dm == 19 || dm == 20)
    run_transparency_prepass(p, dm);
  else
    run_nearest_depth_prepass(p);
  const LightInputs lights = light_inputs_from(p.lights);
  run_in_parallel([&](uint32_t q) { rasterise_quadrant(p, int(q & 3), lights); }, 0);
  finish_transparency(p, dm);
}

}  // namespace tv
