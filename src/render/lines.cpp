// The line walker, its three run plotters and the wireframe draw models 9, 11, 12 and 13.
//
// A line becomes one horizontal run per row: x walks in 16.16 fixed point with one integer
// division per line, depth and values advance per plotted pixel by one reciprocal estimate of
// the line's longer extent. Runs near the border are dropped whole, never clipped, which is
// what keeps every write inside the view without a per-pixel test.
#include "render/lines.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/math.h"
#include "render/frame_parts.h"

namespace tv {
namespace {

constexpr uint32_t kTexelMask = 0x3FFFF;

inline uint32_t texel_index(int32_t row, int32_t column) {
  // Unsigned so that out-of-range rows and columns wrap instead of overflowing.
  return (uint32_t(row) * 512u + uint32_t(column)) & kTexelMask;
}

inline __m128 texel_to_floats(uint32_t texel) {
  __m128i zero = _mm_setzero_si128();
  __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(texel)), zero);
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero));
}

inline uint32_t floats_to_pixel(__m128 v) {
  __m128i i = _mm_cvtps_epi32(v);  // round to nearest even; non-numbers become INT_MIN -> 0
  i = _mm_packs_epi32(i, i);
  i = _mm_packus_epi16(i, i);
  return uint32_t(_mm_cvtsi128_si32(i));
}

inline int32_t round_to_int(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

// The running state a plotter advances over the pixels it plots.
struct RunState {
  float z, dz;
  __m128 v, dv;
};

struct GouraudPlot {
  static void pixel(const RunTarget& t, size_t i, RunState& s) {
    if (s.z < t.depth[i]) t.view[i] = floats_to_pixel(s.v);
  }
};

struct TexturedPlot {
  static void pixel(const RunTarget& t, size_t i, RunState& s) {
    if (s.z < t.depth[i]) {
      t.depth[i] = s.z;
      alignas(16) float f[4];
      _mm_store_ps(f, s.v);
      t.view[i] = t.image[texel_index(round_to_int(f[0]), round_to_int(f[1]))];
    }
  }
};

// A run covers [min, max) of its two x values (the single column min when they are equal).
// Its pixels are visited in the line's direction of travel, from x_from towards x_to, so that
// depth and values run from the start end to the other end on leftward lines too.
template <class Plot>
inline void plot_run(const RunTarget& t, int32_t row, int32_t xFrom, int32_t xTo, RunState& s) {
  int32_t lo = std::min(xFrom, xTo), hi = std::max(xFrom, xTo);
  if (lo < 1 || hi > t.width - 1) return;  // dropped whole: no clipping near the border
  size_t base = size_t(row) * size_t(t.width);
  if (xTo < xFrom) {
    for (int32_t x = hi - 1; x >= lo; --x) {
      Plot::pixel(t, base + size_t(x), s);
      s.z += s.dz;
      s.v = _mm_add_ps(s.v, s.dv);
    }
    return;
  }
  if (hi == lo) hi = lo + 1;
  for (int32_t x = lo; x < hi; ++x) {
    Plot::pixel(t, base + size_t(x), s);
    s.z += s.dz;
    s.v = _mm_add_ps(s.v, s.dv);
  }
}

struct ConstantPlot {};

template <>
inline void plot_run<ConstantPlot>(const RunTarget& t, int32_t row, int32_t xFrom, int32_t xTo, RunState&) {
  int32_t lo = std::min(xFrom, xTo), hi = std::max(xFrom, xTo);
  if (lo < 1 || hi > t.width - 1) return;
  if (hi == lo) hi = lo + 1;
  uint32_t* p = t.view + size_t(row) * size_t(t.width);
  std::fill(p + lo, p + hi, t.colour);
}

// One end as the walker holds it: the value vector stays in a register.
struct WalkEnd {
  int32_t x, y;
  float z;
  __m128 v;
};

template <class Plot>
void walk_line(WalkEnd a, WalkEnd b, const RunTarget& t) {
  if (a.y >= b.y) std::swap(a, b);
  // Lines whose every run would be dropped: wholly above row 1 or below the last row, or with
  // both ends left of column 1 or right of the last column (x moves monotonically between the
  // ends, so every run then has an x outside).
  if (b.y < 1 || a.y > t.height - 1 || std::max(a.x, b.x) < 1 || std::min(a.x, b.x) > t.width - 1) return;
  int32_t dx = b.x - a.x, dy = b.y - a.y;
  float r = rcp_estimate(float(std::max(std::abs(dx), dy)));
  RunState s;
  s.z = a.z;
  s.dz = (b.z - a.z) * r;
  s.v = a.v;
  s.dv = _mm_mul_ps(_mm_sub_ps(b.v, a.v), _mm_set1_ps(r));
  // Ends are saturated to 16 bits, so all of this fits comfortably in 64 bits.
  int64_t n = int64_t(dy) + 1;
  // The common short line divides in 32 bits (a 64-bit division costs several times more).
  int64_t slope = (dx > -32768 && dx < 32768 && n < 65536) ? int64_t(int32_t(dx * 65536) / int32_t(n))
                                                           : (int64_t(dx) * 65536) / n;
  int64_t x = int64_t(a.x) * 65536;
  int64_t row = a.y;
  // Rows above row 1 are dropped by the plotter without advancing anything, so skipping
  // straight to the first visible row draws exactly the same pixels.
  if (row < 1) {
    int64_t skip = 1 - row;
    if (skip >= n) return;
    x += skip * slope;
    row = 1;
  }
  int64_t last = std::min<int64_t>(b.y, int64_t(t.height) - 1);
  for (; row <= last; ++row) {
    int64_t next = x + slope;
    plot_run<Plot>(t, int32_t(row), int32_t(x >> 16), int32_t(next >> 16), s);
    x = next;
  }
}

WalkEnd end_at(const Vec3& p, __m128 v) { return {line_coordinate(p.x), line_coordinate(p.y), p.z, v}; }
WalkEnd walk_end(const LineEnd& e) { return {e.x, e.y, e.z, _mm_loadu_ps(e.value)}; }

// Texel of a 512 x 512 map looked up by a view normal: row from x, column from y.
uint32_t normal_texel(const uint32_t* map, const Vec3& n) {
  return map[texel_index(round_to_int(n.x * 255.f + 255.f), round_to_int(n.y * 255.f + 255.f))];
}

}  // namespace

int32_t line_coordinate(float v) {
  // cvtss2si gives INT_MIN for non-numbers and out-of-range values; saturate to 16 bits.
  int32_t i = round_to_int(v);
  if (v >= 32767.f) i = 32767;
  return std::clamp(i, -32768, 32767);
}

void draw_line(const LineEnd& a, const LineEnd& b, RunKind kind, const RunTarget& target) {
  switch (kind) {
    case RunKind::Gouraud: walk_line<GouraudPlot>(walk_end(a), walk_end(b), target); break;
    case RunKind::Textured: walk_line<TexturedPlot>(walk_end(a), walk_end(b), target); break;
    case RunKind::Constant: walk_line<ConstantPlot>(walk_end(a), walk_end(b), target); break;
  }
}

void draw_edge_lines(const MeshStore& mesh, const Images& images, Shading shading, bool culling,
                     const RunTarget& target) {
  if (shading != Shading::GouraudLine && shading != Shading::EnvironmentLine && shading != Shading::TexturedLine &&
      shading != Shading::PlainLine)
    return;
  if (!mesh.edges || !mesh.screenVertices || !mesh.viewVertexNormals || !mesh.texCoords || target.width < 2 ||
      target.height < 2)
    return;
  RunTarget t = target;
  if (shading == Shading::EnvironmentLine) t.image = images.spot.data();
  if (shading == Shading::TexturedLine) t.image = images.texture.data();
  if (shading == Shading::PlainLine) t.colour = 0x0000FF00;
  for (uint32_t i = 0; i < mesh.edgeCount; ++i) {
    const Edge& e = mesh.edges[i];
    if (e.hi >= mesh.vertexCount || e.lo >= mesh.vertexCount) continue;  // edges of an older mesh
    if (culling && !std::signbit(mesh.viewVertexNormals[e.lo].z)) continue;
    const Vec3& pa = mesh.screenVertices[e.lo];
    const Vec3& pb = mesh.screenVertices[e.hi];
    switch (shading) {
      case Shading::GouraudLine:
        walk_line<GouraudPlot>(
            end_at(pa, texel_to_floats(normal_texel(images.environment.data(), mesh.viewVertexNormals[e.lo]))),
            end_at(pb, texel_to_floats(normal_texel(images.environment.data(), mesh.viewVertexNormals[e.hi]))), t);
        break;
      case Shading::EnvironmentLine:
        walk_line<TexturedPlot>(
            end_at(pa, texel_to_floats(normal_texel(images.spot.data(), mesh.viewVertexNormals[e.lo]))),
            end_at(pb, texel_to_floats(normal_texel(images.spot.data(), mesh.viewVertexNormals[e.hi]))), t);
        break;
      case Shading::TexturedLine: {
        const TexPair ua = mesh.texCoords[e.lo], ub = mesh.texCoords[e.hi];
        walk_line<TexturedPlot>(end_at(pa, _mm_setr_ps(ua.u, ua.v, 0.f, 0.f)),
                                end_at(pb, _mm_setr_ps(ub.u, ub.v, 0.f, 0.f)), t);
        break;
      }
      default:
        walk_line<ConstantPlot>(end_at(pa, _mm_setzero_ps()), end_at(pb, _mm_setzero_ps()), t);
        break;
    }
  }
}

void draw_line_model(const FrameParts& frame, const FrameSettings& settings) {
  RunTarget t;
  t.view = frame.buffers.renderView;
  t.depth = static_cast<float*>(frame.buffers.depth);
  t.width = frame.layout.viewWidth;
  t.height = frame.layout.viewHeight;
  draw_edge_lines(frame.mesh, frame.images, settings.model.shading, settings.culling, t);
}

}  // namespace tv
