// The contract between the edge walkers and the span fillers: the region a rasteriser thread
// owns, the per-span descriptor (SpanTarget), the end records each walker hands over, the four
// span signatures, the walker entry points and the two rasterisers.
//
// How a span filler is called: walk_* sorts the face's vertices by row, walks the long and the
// short edge and calls the filler once per row with the two edge ends in either order. The
// filler orders them (left = smaller x, values swapped along), returns at once when both x are
// equal, the row is outside target.region, left >= region.right or right <= region.left;
// otherwise it clips to the region, advancing the left values by (clipped columns x per-pixel
// step), and fills columns [left, right). Fill convention: a pixel (x, y) belongs to a face when
// y0 <= y < y2 and floor(left edge x) <= x < floor(right edge x) on the rounded vertices.
//
// The line, point and transparency code (render/lines.h, render/transparency.h) plugs in
// through run_transparency_prepass, run_quadrant_prepass, transparency_span and
// finish_transparency, which the quadrant rasteriser calls in that order, and through
// draw_line_model, draw_points and draw_normals, which the band rasteriser and the frame call.
// Each part a quadrant thread draws first runs its model's pre-pass (DrawModel::prepass) over the
// part's pixels: the nearest-depth one in the quadrant rasteriser, the four-layer and
// fragment-store ones in the transparency code. The set-up both rasterisers share (light
// inputs, regions, span targets) is in render/raster_setup.h.
#pragma once
#include <cstdint>

#include "core/edge_walk.h"
#include "core/images.h"
#include "core/math.h"
#include "core/types.h"
#include "render/frame_settings.h"

namespace tv {

struct FrameParts;

// A rectangle of rows [top, bottom) and columns [left, right).
struct Region {
  int32_t top, bottom, left, right;
};

// Per-frame light inputs in the forms the spans read (16-byte aligned lanes blue, green, red).
struct alignas(16) LightInputs {
  TableLight table[3];
  float spot[4];             // spot light position (screen space)
  float record0[3][4];       // light record 0's quads Q1, Q2, Q3 as floats
  float material[4];         // colour of draw model 15: (51, 51, 170)
  // The same values broadcast to four lanes for the pixel loops: per light the direction x, y, z,
  // then q1, q2, q3 for blue, green, red (12 vectors); then the material's blue, green, red.
  float splat[3][12][4];
  float materialSplat[3][4];
};

// What every span filler writes into, and with what. One per rasteriser thread; a walker takes it
// by const reference, so per-face values (flatColour, face) are set on the caller's copy.
struct Lights4;

struct SpanTarget {
  Region region{};
  int32_t stride = 0;               // row length of every per-pixel buffer, in pixels
  uint32_t* view = nullptr;         // render view
  void* depth = nullptr;            // depth buffer: i32 (24.8) or f32 per pixel; 4 f32 for model 19
  float* nearest = nullptr;         // nearest-depth buffer
  uint8_t* fragmentCount = nullptr; // fragment count buffer
  uint8_t* shadowMask = nullptr;
  const Images* images = nullptr;
  const uint8_t* noise = nullptr;   // noise volume
  const LightInputs* lights = nullptr;
  const Lights4* lights4 = nullptr; // the lights broadcast once per part for the four-pixel spans, when built
  float bumpScale = 0.0f;           // bump perturbation strength; 0 = no perturbation
  bool sse41 = false;               // the processor's SSE4.2 report allows the SSE4.1 paths
  uint32_t flatColour = 0;          // flat span: the face's colour
  uint32_t face = 0;                // index of the face being drawn
  uint32_t mode = 0;                // pass-specific switch (geometry span: kNearestFirst/kFarthestFirst)
  void* pass = nullptr;             // pass-specific data (fragment buffer, geometry buffer, ...)
};

// A screen vertex after rounding (ties to even) and saturation to 16 bits.
struct IntVertex {
  int32_t x, y;
};
// Rounds and saturates the x and y of n screen vertices (non-numbers become -32768).
void make_int_vertices(const Vec3* screen, IntVertex* out, int n);
// --- end records -------------------------------------------------------------------------
// Flat walker: FlatEnd of core/edge_walk.h (x in whole pixels, float z).
// Float walker: view normal (n[3] unused), (u, v, z, unused).
struct alignas(16) FloatEnd {
  float n[4];
  float uvz[4];
  int32_t x;
};
// Colour walker: channels blue, green, red, integer z and the texel pair, all 24.8.
struct ColourEnd {
  int32_t c[4];
  int32_t u, v;
  int32_t x;
};
// Texture walker: first texel pair, second texel pair, environment pair, z, all 24.8.
struct TextureEnd {
  int32_t t1u, t1v, t2u, t2v, eu, ev, z;
  int32_t x;
};

using FlatSpan = void (*)(const SpanTarget&, int32_t row, const FlatEnd& a, const FlatEnd& b);
using FloatSpan = void (*)(const SpanTarget&, int32_t row, const FloatEnd& a, const FloatEnd& b);
using ColourSpan = void (*)(const SpanTarget&, int32_t row, const ColourEnd& a, const ColourEnd& b);
using TextureSpan = void (*)(const SpanTarget&, int32_t row, const TextureEnd& a, const TextureEnd& b);

// --- per-vertex inputs of the walkers ---------------------------------------------------
struct FloatVertexValues {
  Vec3 n;
  float u, v, z;
};
struct ColourVertexValues {
  int32_t c[4];    // blue, green, red, integer z (whole units; the walker makes 24.8)
  TexelPair texel;
};
struct TextureVertexValues {
  int32_t t1u, t1v, t2u, t2v, eu, ev, z;  // whole units; the walker makes 24.8
};

// --- walkers (rows are clipped to target.region before walking) -------------------------
// Edge x in 22.10 fixed point, z as float.
void walk_flat(const IntVertex v[3], const float z[3], const SpanTarget& t, FlatSpan span);
// Edge x in 22.10 fixed point, normal and (u, v, z) as floats.
void walk_float(const IntVertex v[3], const FloatVertexValues val[3], const SpanTarget& t, FloatSpan span);
// Edge x, channels and texel pair in 24.8 fixed point.
void walk_colour(const IntVertex v[3], const ColourVertexValues val[3], const SpanTarget& t, ColourSpan span);
// Edge x and all values in 24.8 fixed point.
void walk_texture(const IntVertex v[3], const TextureVertexValues val[3], const SpanTarget& t, TextureSpan span);

// --- span fillers of the solid models (band_spans.cpp, phong_spans.cpp) ------------------
void flat_span(const SpanTarget&, int32_t, const FlatEnd&, const FlatEnd&);
void gouraud_span(const SpanTarget&, int32_t, const ColourEnd&, const ColourEnd&);
void gouraud_texture_span(const SpanTarget&, int32_t, const ColourEnd&, const ColourEnd&);
void texture_span(const SpanTarget&, int32_t, const TextureEnd&, const TextureEnd&);      // texture image
void spot_texture_span(const SpanTarget&, int32_t, const TextureEnd&, const TextureEnd&); // spot map
void bump_span(const SpanTarget&, int32_t, const TextureEnd&, const TextureEnd&);
void bump_texture_span(const SpanTarget&, int32_t, const TextureEnd&, const TextureEnd&);
void double_texture_span(const SpanTarget&, int32_t, const TextureEnd&, const TextureEnd&);
void phong_span(const SpanTarget&, int32_t, const FloatEnd&, const FloatEnd&);
void bilinear_phong_span(const SpanTarget&, int32_t, const FloatEnd&, const FloatEnd&);
// Nearest-depth pre-pass span: writes target.nearest where z is smaller.
void nearest_depth_span(const SpanTarget&, int32_t, const FlatEnd&, const FlatEnd&);

// Geometry span: per pixel, z is tested against the float buffer target.depth (row length
// target.stride) with the order of target.mode; on success z and the normalised interpolated
// normal are stored, the normal into the 12-byte-per-pixel buffer target.pass (Vec3*).
constexpr uint32_t kNearestFirst = 0, kFarthestFirst = 1;
void geometry_span(const SpanTarget&, int32_t, const FloatEnd&, const FloatEnd&);

// Bump perturbation of "R Ph bumps" at texture position (u, v): (p.x, p.y); p.z is 0.
// Needs SSE4.1: call only when target.sse41.
struct BumpOffset {
  float x, y;
};
BumpOffset bump_perturbation(const uint8_t* bumpMap, float u, float v, float scale);
// The bilinear texel of the texture image at (u, v) (blue, green, red, fourth as floats).
void bilinear_texel(const uint32_t* texture, float u, float v, float out[4]);

// The span of the Phong models (Phong, BilinearPhong) for the quadrant rasteriser; nullptr for
// any other shading.
FloatSpan quadrant_span_for(Shading shading);

// --- rasterisers -------------------------------------------------------------------------
// The band, line and point models: runs rasterise_band on the draw model's thread count (the
// calling thread is one of them) and waits; the line and point models are drawn on the calling
// thread. Quadrant models draw nothing here.
void run_band_rasteriser(const FrameParts& frame, const FrameSettings& settings);
// The whole sequence of the quadrant models: pre-passes, quadrant threads, clean-up.
void run_quadrant_rasteriser(const FrameParts& frame, const FrameSettings& settings);
// Draw-model 0's per-vertex spot light: colour (blue, green, red) of a vertex at screen position
// p with view normal n.
void spot_light_colour(const LightInputs& lights, const Vec3& p, const Vec3& n, int32_t out[3]);

}  // namespace tv
