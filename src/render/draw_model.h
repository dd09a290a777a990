// The draw-model traits table: one row per draw model 0 to 21 and one for the ray-cast frame,
// saying which rasteriser draws it and how, which buffers the frame clears for it and which its
// passes read, whether it needs SSE4.1 and what its background is. The clears, the rasterisers
// and the part cutting read these rows instead of testing model numbers.
#pragma once
#include <cstdint>
#include <iterator>

#include "core/command_table.h"

namespace tv {

constexpr int kDrawModelCount = 22;     // the options of "dr. model"
constexpr uint8_t kRayCastModel = 100;  // the draw-model value that selects the ray-cast frame

enum class Rasteriser : uint8_t {
  Band,      // two band threads (or one call) walk every face, with back-face culling
  Lines,     // the edges on the calling thread, after the projected shadow of the whole view
  Points,    // the vertices on the calling thread
  Quadrant,  // four quadrant threads: per part a depth pre-pass, then every face, no culling
};

// What a model draws, named after it; the rasterisers choose their walker, per-vertex values
// and span filler by it.
enum class Shading : uint8_t {
  SpotLight,             // 0: per-vertex spot-light colours, Gouraud span
  FlatEnvironment,       // 1, 10: the three environment texels averaged into one flat colour
  GouraudEnvironment,    // 2: environment texels per vertex, Gouraud span
  EnvironmentMap,        // 3: the spot map at the environment coordinates
  Bump,                  // 4
  Texture,               // 5
  GouraudTexture,        // 6: environment texels per vertex times the texture
  DoubleTexture,         // 7
  BumpTexture,           // 8
  GouraudLine,           // 9: environment texels along the edges
  EnvironmentLine,       // 11: the spot map at the environment coordinates along the edges
  TexturedLine,          // 12
  PlainLine,             // 13: green, no depth
  Nodes,                 // 14: one white pixel per vertex
  Phong,                 // 15
  BilinearPhong,         // 16
  Glass,                 // 17
  GlassTexture,          // 18
  WeightedTransparency,  // 19
  DepthPeeling,          // 20
  Fur,                   // 21
  RayCast,               // the ray-cast frame
};

enum class DepthFormat : uint8_t {
  Fixed24_8,   // signed 24.8 of the rounded z, cleared to 5000.0
  Float,       // float z, cleared to 60000.1
  FourLayers,  // four ascending floats per pixel, each cleared to 60000.1
};

// The pre-pass a quadrant part runs before its faces are shaded.
enum class Prepass : uint8_t {
  None,            // the band, line and point models
  NearestDepth,    // the nearest depth of every pixel
  FourLayerDepth,  // the four nearest depths of every pixel (weighted transparency)
  FragmentStore,   // every fragment's depth in its pixel's slots (depth peeling)
};

// Buffer bits of DrawModel::clears and DrawModel::reads.
constexpr uint8_t kDepthBuffer = 1u << 0, kNearestDepthBuffer = 1u << 1, kFragmentCountBuffer = 1u << 2,
                  kShadowMaskBuffer = 1u << 3;

struct DrawModel {
  Rasteriser rasteriser;
  Shading shading;
  DepthFormat depth;
  // The buffers the frame fills before drawing (the shadow mask is filled besides whenever
  // "Shadow" is on), and those the model's own passes read.
  uint8_t clears, reads;
  uint8_t threads;        // rasteriser threads; a band model with 1 draws the whole view on the caller
  bool sse41;             // its spans need SSE4.1: offered only when the processor reports SSE4.2
  uint32_t background;    // the render view's clear colour
  Prepass prepass;
  bool skipsHiddenFaces;  // each pixel ends as its nearest fragment: faces behind every tile they touch are skipped
  bool wholeQuadrants;    // it shades whole quadrants after a pre-pass in parts (fur strands are bounded by the quadrant)
};

namespace draw_model_detail {
using enum Rasteriser;
using enum Shading;
using enum DepthFormat;
using enum Prepass;
constexpr uint8_t D = kDepthBuffer, N = kNearestDepthBuffer, F = kFragmentCountBuffer, M = kShadowMaskBuffer;
constexpr uint32_t kBlack = 0x00000000u, kWhite = 0xFFFFFFFFu;

// Draw model 15 reads only the nearest depth: its depth buffer and fragment counts are read by
// nothing before the next frame clears them again, so they are not cleared (7.5 MB of fills at
// the largest view). Weighted transparency, depth peeling and fur likewise clear only the buffers
// their passes read (weighted transparency's four layers are cleared by each part before its
// pre-pass, see clear_frame_buffers). Every other model gets the depth clear of its format,
// whether or not its plotters read it.
inline constexpr DrawModel kRows[] = {
    // rasteriser shading             depth       clears     reads  thr sse41  background prepass       skips  whole
    {Band,     SpotLight,            Fixed24_8,  D,         D,     2, false, kBlack, None,           false, false},
    {Band,     FlatEnvironment,      Float,      D,         D,     2, false, kBlack, None,           false, false},
    {Band,     GouraudEnvironment,   Fixed24_8,  D,         D,     2, false, kBlack, None,           false, false},
    {Band,     EnvironmentMap,       Fixed24_8,  D,         D,     2, false, kBlack, None,           false, false},
    {Band,     Bump,                 Fixed24_8,  D,         D,     2, false, kBlack, None,           false, false},
    {Band,     Texture,              Fixed24_8,  D,         D,     2, false, kBlack, None,           false, false},
    {Band,     GouraudTexture,       Fixed24_8,  D,         D,     2, false, kBlack, None,           false, false},
    {Band,     DoubleTexture,        Fixed24_8,  D,         D,     2, false, kBlack, None,           false, false},
    {Band,     BumpTexture,          Fixed24_8,  D,         D,     2, false, kBlack, None,           false, false},
    {Lines,    GouraudLine,          Float,      D | M,     D | M, 1, false, kBlack, None,           false, false},
    {Band,     FlatEnvironment,      Float,      D,         D,     2, false, kBlack, None,           false, false},
    {Lines,    EnvironmentLine,      Float,      D | M,     D | M, 1, false, kBlack, None,           false, false},
    {Lines,    TexturedLine,         Float,      D | M,     D | M, 1, false, kBlack, None,           false, false},
    {Lines,    PlainLine,            Float,      D | M,     M,     1, false, kBlack, None,           false, false},
    {Points,   Nodes,                Float,      D,         0,     1, false, kBlack, None,           false, false},
    {Quadrant, Phong,                Float,      N,         N,     4, false, kBlack, NearestDepth,   true,  false},
    {Quadrant, BilinearPhong,        Float,      D | N | F, D | N, 4, false, kBlack, NearestDepth,   true,  false},
    {Quadrant, Glass,                Float,      D | N | F, N,     4, false, kBlack, NearestDepth,   false, false},
    {Quadrant, GlassTexture,         Float,      D | N | F, N,     4, false, kBlack, NearestDepth,   false, false},
    {Quadrant, WeightedTransparency, FourLayers, D,         D,     4, true,  kBlack, FourLayerDepth, false, false},
    {Quadrant, DepthPeeling,         Float,      N | F,     N | F, 4, true,  kBlack, FragmentStore,  false, false},
    {Quadrant, Fur,                  Float,      D | N,     D | N, 4, true,  kWhite, NearestDepth,   false, true},
};

// The ray-cast frame: drawn by the quadrant threads after the nearest-depth pre-pass, on white.
inline constexpr DrawModel kRayCast = {Quadrant, RayCast, Float, D | N | F, N, 4, false, kWhite, NearestDepth, false, false};
}  // namespace draw_model_detail

inline constexpr const DrawModel (&kDrawModels)[kDrawModelCount] = draw_model_detail::kRows;
static_assert(std::size(draw_model_detail::kRows) == kDrawModelCount, "one row per draw model");
inline constexpr const DrawModel& kRayCastDrawModel = draw_model_detail::kRayCast;

// The row of draw model dm; values past 21 (the ray-cast value among them) are the ray-cast frame.
constexpr const DrawModel& draw_model(int dm) {
  return dm >= 0 && dm < kDrawModelCount ? kDrawModels[dm] : kRayCastDrawModel;
}

// Without SSE4.2 the panel offers the models before kDrawModelsWithoutSse42: exactly those that
// need no SSE4.1.
constexpr bool sse41_models_come_last() {
  for (int dm = 0; dm < kDrawModelCount; ++dm)
    if (kDrawModels[dm].sse41 != (dm >= kDrawModelsWithoutSse42)) return false;
  return true;
}
static_assert(sse41_models_come_last(), "the panel without SSE4.2 would offer an SSE4.1 model or hide another");

// Every buffer a model reads is one the frame clears for it.
constexpr bool reads_only_what_it_clears() {
  for (const DrawModel& m : kDrawModels)
    if ((m.reads & ~m.clears) != 0) return false;
  return (kRayCastDrawModel.reads & ~kRayCastDrawModel.clears) == 0;
}
static_assert(reads_only_what_it_clears(), "a model reads a buffer the frame leaves uncleared");

// Depth clear values: 5000.0 in 24.8 and the float 60000.1.
constexpr int32_t kIntDepthClear = 0x00138800;
constexpr uint32_t kFloatDepthClearBits = 0x476A601A;
constexpr uint32_t depth_clear_bits(DepthFormat f) {
  return f == DepthFormat::Fixed24_8 ? uint32_t(kIntDepthClear) : kFloatDepthClearBits;
}
// Depth-buffer entries per pixel.
constexpr int depth_entries_per_pixel(DepthFormat f) { return f == DepthFormat::FourLayers ? 4 : 1; }

}  // namespace tv
