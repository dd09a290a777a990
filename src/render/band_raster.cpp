// The band rasteriser of draw models 0 to 14: two band threads (or one call for the one-thread
// models) walk every face, cull it by the sign of its view normal, gather the per-vertex values
// the model's shading asks for and hand it to the walker and span filler of the model. The line
// and point models are handed on to render/lines.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/program.h"
#include "render/lines.h"
#include "render/raster.h"
#include "render/raster_setup.h"
#include "render/raster_work.h"
#include "render/shadows.h"
#include "render/span_util.h"

namespace tv {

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

// The walker, per-vertex values and span filler of a band model's shading.
struct BandShading {
  enum Walker : uint8_t { Flat, Colour, Texture } walker = Texture;
  bool spotLight = false;         // colour walker: spot-light colours, not environment texels
  bool texels = false;            // colour walker: the vertices' texel pairs along
  bool environmentTexel = false;  // texture walker: the environment coordinates as the texel pair
  ColourSpan colourSpan = nullptr;
  TextureSpan textureSpan = nullptr;
};

BandShading band_shading(Shading shading) {
  BandShading b;
  switch (shading) {
    case Shading::FlatEnvironment: b.walker = BandShading::Flat; break;
    case Shading::SpotLight: b = {BandShading::Colour, true, false, false, gouraud_span, nullptr}; break;
    case Shading::GouraudEnvironment: b = {BandShading::Colour, false, false, false, gouraud_span, nullptr}; break;
    case Shading::GouraudTexture: b = {BandShading::Colour, false, true, false, gouraud_texture_span, nullptr}; break;
    case Shading::EnvironmentMap: b.environmentTexel = true, b.textureSpan = spot_texture_span; break;
    case Shading::Bump: b.textureSpan = bump_span; break;
    case Shading::DoubleTexture: b.textureSpan = double_texture_span; break;
    case Shading::BumpTexture: b.textureSpan = bump_texture_span; break;
    default: b.textureSpan = texture_span; break;
  }
  return b;
}

}  // namespace

void rasterise_band(Program& p, const FrameSettings& s, const RasterPart& part, const LightInputs& lights) {
  if (s.model.rasteriser != Rasteriser::Band) return;
  MeshStore& m = p.mesh;
  if (!m.derived_ready() || p.view.packedScreen.size() < m.vertexCount || p.view.faceRows.size() < m.faceCount) return;
  const BandShading shading = band_shading(s.model.shading);
  const int w = p.layout.viewWidth;
  const Region& region = part.region;
  if (s.shadow) draw_projected_shadow(p, region);
  SpanTarget t = make_span_target(p, s, region, lights);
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

    if (shading.walker == BandShading::Flat) {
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

    if (shading.walker == BandShading::Colour) {
      ColourVertexValues cv[3];
      for (int k = 0; k < 3; ++k) {
        if (shading.spotLight) {
          spot_light_colour(lights, *sv[k], *nv[k], cv[k].c);
        } else {
          const uint32_t texel = env_texel(env, *nv[k]);
          for (int c = 0; c < 3; ++c) cv[k].c[c] = int32_t((texel >> (8 * c)) & 0xFF);
        }
        cv[k].c[3] = iz[k];
        cv[k].texel = shading.texels ? m.texelCoords[vi[k]] : TexelPair{0, 0};
      }
      walk_colour(iv, cv, t, shading.colourSpan);
      return;
    }

    TextureVertexValues tv[3];
    for (int k = 0; k < 3; ++k) {
      const int32_t eu = env_coord(nv[k]->x), ev = env_coord(nv[k]->y);
      const TexelPair tp = m.texelCoords[vi[k]];
      const int32_t u = shading.environmentTexel ? eu : tp.u, v = shading.environmentTexel ? ev : tp.v;
      tv[k] = {u, v, u, v, eu, ev, iz[k]};
    }
    walk_texture(iv, tv, t, shading.textureSpan);
  });
}

void run_band_rasteriser(Program& p, const FrameSettings& s) {
  switch (s.model.rasteriser) {
    case Rasteriser::Quadrant: return;
    case Rasteriser::Points: draw_points(p); return;
    case Rasteriser::Lines:
      // The line models darken the background by the projected shadow whatever "Shadow" says.
      draw_projected_shadow(p, {0, p.layout.viewHeight, 0, p.layout.viewWidth});
      draw_line_model(p, s);
      return;
    case Rasteriser::Band: break;
  }
  const LightInputs lights = light_inputs_from(p.lights);
  if (!p.mesh.derived_ready()) return;
  // The draw model's threads share the rows of its bands part by part.
  RasterWork work;
  size_band_work(p, s, work);
  auto body = [&] {
    share_raster_work(p, work);
    for (RasterPart part; work.parts.claim(part);) rasterise_band(p, s, part, lights);
  };
  if (s.model.threads == 1) {
    body();
    return;
  }
  std::thread second(body);
  body();
  second.join();
}

}  // namespace tv
