// The band rasteriser of draw models 0 to 14: two band threads (or one call for the one-thread
// models) walk every face, cull it by the sign of its view normal, gather the per-vertex values
// the model's shading asks for and hand it to the walker and span filler of the model. The line
// and point models are handed on to render/lines.h.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/frame_parts.h"
#include "core/parallel.h"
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

// The corners of one face as the band walkers read them.
struct BandFace {
  IntVertex iv[3];
  const Vec3* screen[3];
  const Vec3* normal[3];
  uint32_t vertex[3];
};

// The cheap trivial reject of a band; everything else is clipped per span.
inline bool trivially_outside(const IntVertex iv[3], const Region& region, int viewWidth) {
  return (iv[0].y > region.bottom && iv[1].y > region.bottom && iv[2].y > region.bottom && iv[0].x > viewWidth &&
          iv[1].x > viewWidth && iv[2].x > viewWidth) ||
         (iv[0].y <= region.top && iv[1].y <= region.top && iv[2].y <= region.top && iv[0].x <= 0 && iv[1].x <= 0 &&
          iv[2].x <= 0);
}

// Flat walker: the face's colour is its three environment texels averaged.
void draw_flat_face(const BandFace& f, const uint32_t* env, SpanTarget& t) {
  uint32_t sum[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const uint32_t texel = env_texel(env, *f.normal[k]);
    for (int c = 0; c < 3; ++c) sum[c] += (texel >> (8 * c)) & 0xFF;
  }
  // (t0 + t1 + t2) * 0x5555 >> 16: a division by 3.00005, rounding down.
  t.flatColour = 0;
  for (int c = 0; c < 3; ++c) t.flatColour |= ((sum[c] * 0x5555u) >> 16) << (8 * c);
  const float z[3] = {f.screen[0]->z, f.screen[1]->z, f.screen[2]->z};
  walk_flat(f.iv, z, t, flat_span);
}

// Colour walker: per-vertex spot-light colours or environment texels, integer z and, for the
// textured span, the texel pairs.
void draw_colour_face(const BandFace& f, const BandShading& shading, const MeshStore& m, const uint32_t* env,
                      const LightInputs& lights, const SpanTarget& t) {
  ColourVertexValues cv[3];
  for (int k = 0; k < 3; ++k) {
    if (shading.spotLight) {
      spot_light_colour(lights, *f.screen[k], *f.normal[k], cv[k].c);
    } else {
      const uint32_t texel = env_texel(env, *f.normal[k]);
      for (int c = 0; c < 3; ++c) cv[k].c[c] = int32_t((texel >> (8 * c)) & 0xFF);
    }
    cv[k].c[3] = round_saturate16(f.screen[k]->z);
    cv[k].texel = shading.texels ? m.texelCoords[f.vertex[k]] : TexelPair{0, 0};
  }
  walk_colour(f.iv, cv, t, shading.colourSpan);
}

// Texture walker: the texel pair (or the environment coordinates) twice, the environment
// coordinates and integer z.
void draw_texture_face(const BandFace& f, const BandShading& shading, const MeshStore& m, const SpanTarget& t) {
  TextureVertexValues tv[3];
  for (int k = 0; k < 3; ++k) {
    const int32_t eu = env_coord(f.normal[k]->x), ev = env_coord(f.normal[k]->y);
    const TexelPair tp = m.texelCoords[f.vertex[k]];
    const int32_t u = shading.environmentTexel ? eu : tp.u, v = shading.environmentTexel ? ev : tp.v;
    tv[k] = {u, v, u, v, eu, ev, round_saturate16(f.screen[k]->z)};
  }
  walk_texture(f.iv, tv, t, shading.textureSpan);
}

}  // namespace

void rasterise_band(const FrameParts& p, const FrameSettings& s, const RasterPart& part, const LightInputs& lights) {
  if (s.model.rasteriser != Rasteriser::Band) return;
  MeshStore& m = p.mesh;
  if (!m.derived_ready() || p.raster.packedScreen.size() < m.vertexCount || p.raster.faceRows.size() < m.faceCount) return;
  const BandShading shading = band_shading(s.model.shading);
  const int w = p.layout.viewWidth;
  const Region& region = part.region;
  // The shadow's reject is each band's, so every part of a band agrees; a part may hold rows
  // of both bands.
  if (s.shadow)
    for (int band = 0; band < 2; ++band) draw_projected_shadow(p, band_region(w, p.layout.viewHeight, band), region);
  SpanTarget t = make_span_target(p, s, region, lights);
  const uint32_t* env = p.images.environment.data();
  const uint32_t* packed = p.raster.packedScreen.data();

  // Culled faces, faces naming a vertex past the count (a damaged mesh) and faces with no row in
  // the part are not visited.
  for_each_band_face(p.raster, m.faceCount, part, [&](uint32_t i) {
    const Face& face = m.faces[i];
    const BandFace f = {{unpack_screen(packed[face.a]), unpack_screen(packed[face.b]), unpack_screen(packed[face.c])},
                        {&m.screenVertices[face.a], &m.screenVertices[face.b], &m.screenVertices[face.c]},
                        {&m.viewVertexNormals[face.a], &m.viewVertexNormals[face.b], &m.viewVertexNormals[face.c]},
                        {face.a, face.b, face.c}};
    if (trivially_outside(f.iv, region, w)) return;
    t.face = i;
    switch (shading.walker) {
      case BandShading::Flat: draw_flat_face(f, env, t); break;
      case BandShading::Colour: draw_colour_face(f, shading, m, env, lights, t); break;
      case BandShading::Texture: draw_texture_face(f, shading, m, t); break;
    }
  });
}

void run_band_rasteriser(const FrameParts& p, const FrameSettings& s) {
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
  parallel_for(s.model.threads, [&](uint32_t) { body(); });  // one: on this thread
}

}  // namespace tv
