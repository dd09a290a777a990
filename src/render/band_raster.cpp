// The band rasteriser of draw models 0 to 14: two band threads (or one call for the one-thread
// models) walk every face, cull it by the sign of its view normal, gather the per-vertex values
// the draw-model table asks for and hand it to the walker and span filler of the model.
// Also the per-frame light inputs, the span-target set-up and the regions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/program.h"
#include "render/lines.h"
#include "render/raster.h"
#include "render/raster_work.h"
#include "render/shadows.h"
#include "render/span_util.h"

namespace tv {

LightInputs light_inputs_from(const Lights& lights) {
  LightInputs in{};
  for (int i = 0; i < 3; ++i) in.table[i] = lights.table[i];
  for (int k = 0; k < 4; ++k) in.spot[k] = lights.positions[0].v[k];
  const LightRecord& r = lights.set[0];
  for (int k = 0; k < 4; ++k) {
    in.record0[0][k] = r.q1[k];
    in.record0[1][k] = r.q2[k];
    in.record0[2][k] = r.q3[k];
  }
  in.material[0] = 51.f, in.material[1] = 51.f, in.material[2] = 170.f, in.material[3] = 0.f;
  for (int l = 0; l < 3; ++l) {
    const TableLight& t = in.table[l];
    const float values[12] = {t.direction[0], t.direction[1], t.direction[2], t.q1[0], t.q1[1], t.q1[2],
                              t.q2[0],        t.q2[1],        t.q2[2],        t.q3[0], t.q3[1], t.q3[2]};
    for (int k = 0; k < 12; ++k)
      for (int i = 0; i < 4; ++i) in.splat[l][k][i] = values[k];
  }
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 4; ++i) in.materialSplat[k][i] = in.material[k];
  return in;
}

Region band_region(int w, int h, int band) {
  const int half = h / 2;
  if (band == 0) return {0, half, 0, w};
  if (band == 1) return {half, 2 * half, 0, w};
  return {0, h, 0, w};
}

Region quadrant_region(int w, int h, int q) {
  const int hh = h / 2, hw = w / 2;
  const int top = (q & 2) ? hh : 0, bottom = (q & 2) ? h : hh;
  const int left = (q & 1) ? hw : 0, right = (q & 1) ? w : hw;
  return {top, bottom, left, right};
}

SpanTarget make_span_target(Program& p, Region region, int dm, const LightInputs& lights) {
  SpanTarget t;
  t.region = region;
  t.stride = p.layout.viewWidth;
  t.view = p.buffers.renderView;
  t.depth = p.buffers.depth;
  t.nearest = p.buffers.nearestDepth;
  t.fragmentCount = p.buffers.fragmentCount;
  t.shadowMask = p.buffers.shadowMask;
  t.images = &p.images;
  t.noise = p.buffers.noiseVolume;
  t.lights = &lights;
  t.sse41 = p.hasSse42;
  const uint8_t bumps = p.table.option(Id::RPhBumps);
  // The perturbation needs SSE4.1; without SSE4.2 reported the button cannot leave "off  ".
  t.bumpScale = (p.hasSse42 && bumps != 0) ? 0.0043f * 3.0f * float(bumps) : 0.0f;
  (void)dm;
  return t;
}

void spot_light_colour(const LightInputs& L, const Vec3& p, const Vec3& n, int32_t out[3]) {
  const float lx = L.spot[0] - p.x, ly = L.spot[1] - p.y, lz = L.spot[2] - p.z;
  const float rs = rsqrt_estimate(lx * lx + ly * ly + lz * lz);
  float d = (n.x * lx + n.y * ly + n.z * lz) * rs;
  d = _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(d), _mm_setzero_ps()));  // non-numbers become 0
  float s = d;
  for (int i = 0; i < 5; ++i) s *= s;  // d^32
  float c[3];
  for (int k = 0; k < 3; ++k) {
    const float v = s * L.record0[2][k] + L.record0[0][k] + d * L.record0[1][k];
    c[k] = v < 255.f ? v : 255.f;
  }
  // Lane 2 is blue, lane 0 green, lane 1 red.
  out[0] = cvt_round(c[2]);
  out[1] = cvt_round(c[0]);
  out[2] = cvt_round(c[1]);
}

namespace {

// Environment-map texel of a view normal: row from ny, column from nx (rounded).
inline uint32_t env_texel(const uint32_t* env, const Vec3& n) {
  return env[texel_index(cvt_round(n.y * 255.f + 255.f), cvt_round(n.x * 255.f + 255.f))];
}
inline int32_t env_coord(float c) { return cvt_trunc(c * 255.f + 255.f); }

}  // namespace

void rasterise_band(Program& p, const RasterPart& part, const LightInputs& lights) {
  const int dm = p.table.option(Id::DrModel);
  if (dm > 14 || (dm >= 9 && dm != 10)) return;
  MeshStore& m = p.mesh;
  if (!m.derived_ready() || p.view.packedScreen.size() < m.vertexCount || p.view.faceRows.size() < m.faceCount) return;
  const BandModel model = kBandModels[dm];
  const int w = p.layout.viewWidth;
  const Region& region = part.region;
  // The shadow's reject is each band's, so every part of a band agrees; a part may hold rows
  // of both bands.
  if (p.table.on(Id::Shadow))
    for (int band = 0; band < 2; ++band) draw_projected_shadow(p, band_region(w, p.layout.viewHeight, band), region);
  SpanTarget t = make_span_target(p, region, dm, lights);
  const uint32_t* env = p.images.environment.data();
  const uint32_t* packed = p.view.packedScreen.data();

  // Culled faces, faces naming a vertex past the count (a damaged mesh) and faces with no row in
  // the part are not visited.
  for_each_band_face(p.view, m.faceCount, part, [&](uint32_t f) {
    const Face& face = m.faces[f];
    const Vec3* sv[3] = {&m.screenVertices[face.a], &m.screenVertices[face.b], &m.screenVertices[face.c]};
    const IntVertex iv[3] = {unpack_screen(packed[face.a]), unpack_screen(packed[face.b]), unpack_screen(packed[face.c])};
    // Cheap trivial reject; everything else is clipped per span.
    if ((iv[0].y > region.bottom && iv[1].y > region.bottom && iv[2].y > region.bottom && iv[0].x > w &&
         iv[1].x > w && iv[2].x > w) ||
        (iv[0].y <= region.top && iv[1].y <= region.top && iv[2].y <= region.top && iv[0].x <= 0 &&
         iv[1].x <= 0 && iv[2].x <= 0))
      return;
    const Vec3* nv[3] = {&m.viewVertexNormals[face.a], &m.viewVertexNormals[face.b], &m.viewVertexNormals[face.c]};
    t.face = f;

    if (model.flags & kFlagFloatDepth) {  // draw models 1 and 10
      uint32_t sum[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        const uint32_t texel = env_texel(env, *nv[k]);
        for (int c = 0; c < 3; ++c) sum[c] += (texel >> (8 * c)) & 0xFF;
      }
      // (t0 + t1 + t2) * 0x5555 >> 16: a division by 3.00005, rounding down.
      t.flatColour = 0;
      for (int c = 0; c < 3; ++c) t.flatColour |= ((sum[c] * 0x5555u) >> 16) << (8 * c);
      const float z[3] = {sv[0]->z, sv[1]->z, sv[2]->z};
      walk_flat(iv, z, t, flat_span);
      return;
    }

    int32_t iz[3];
    for (int k = 0; k < 3; ++k) iz[k] = round_saturate16(sv[k]->z);
    const uint32_t vi[3] = {face.a, face.b, face.c};

    if (dm == 0 || dm == 2 || dm == 6) {
      ColourVertexValues cv[3];
      for (int k = 0; k < 3; ++k) {
        if (dm == 0) {
          spot_light_colour(lights, *sv[k], *nv[k], cv[k].c);
        } else {
          const uint32_t texel = env_texel(env, *nv[k]);
          for (int c = 0; c < 3; ++c) cv[k].c[c] = int32_t((texel >> (8 * c)) & 0xFF);
        }
        cv[k].c[3] = iz[k];
        cv[k].texel = dm == 6 ? m.texelCoords[vi[k]] : TexelPair{0, 0};
      }
      walk_colour(iv, cv, t, dm == 6 ? gouraud_texture_span : gouraud_span);
      return;
    }

    TextureVertexValues tv[3];
    for (int k = 0; k < 3; ++k) {
      const int32_t eu = env_coord(nv[k]->x), ev = env_coord(nv[k]->y);
      const TexelPair tp = m.texelCoords[vi[k]];
      const int32_t u = dm == 3 ? eu : tp.u, v = dm == 3 ? ev : tp.v;
      tv[k] = {u, v, u, v, eu, ev, iz[k]};
    }
    TextureSpan span = texture_span;
    switch (dm) {
      case 3: span = spot_texture_span; break;
      case 4: span = bump_span; break;
      case 5: span = texture_span; break;
      case 7: span = double_texture_span; break;
      case 8: span = bump_texture_span; break;
      default: break;
    }
    walk_texture(iv, tv, t, span);
  });
}

void run_band_rasteriser(Program& p) {
  const int dm = p.table.option(Id::DrModel);
  if (dm > 14) return;
  if (dm == 14) {
    draw_points(p);
    return;
  }
  if (dm >= 9 && dm != 10) {
    // The line models darken the background by the projected shadow whatever "Shadow" says.
    draw_projected_shadow(p, {0, p.layout.viewHeight, 0, p.layout.viewWidth});
    draw_line_model(p, dm);
    return;
  }
  const LightInputs lights = light_inputs_from(p.lights);
  if (!p.mesh.derived_ready()) return;
  // The draw model's threads share the rows of its bands part by part.
  const int threads = kBandModels[dm].threads;
  RasterWork work;
  size_band_work(p, work, threads);
  auto body = [&] {
    share_raster_work(p, work);
    for (RasterPart part; work.parts.claim(part);) rasterise_band(p, part, lights);
  };
  if (threads == 1) {
    body();
    return;
  }
  std::thread second(body);
  body();
  second.join();
}

}  // namespace tv
