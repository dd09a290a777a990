// The wireframe and point views and the normals display: draw models 9, 11, 12, 13 (lines),
// 14 (points) and "Draw norm.". The line walker turns a line into one horizontal run of pixels
// per row and hands each run to one of three plotters (Gouraud, textured, constant colour);
// the constant-colour plotter also serves the normals display and the edge marks.
#pragma once
#include <cstdint>

#include "core/command_table.h"
#include "core/images.h"
#include "core/mesh_store.h"
#include "render/frame_settings.h"

namespace tv {

struct FrameParts;

// Draw models 9, 11, 12 and 13 over the whole view on the calling thread. The projected shadow
// the line models draw first is drawn by the caller.
void draw_line_model(const FrameParts& frame, const FrameSettings& settings);
// Draw model 14: every vertex inside the view as one white pixel.
void draw_points(const FrameParts& frame);
// "Draw norm." tri. or vert: blue lines of 30 pixels along the normals (main thread).
void draw_normals(const FrameParts& frame, NormalsMode mode);

// --- the walker and its plotters ---------------------------------------------------------

// One end of a line: integer pixel position, float depth and a four-float value vector (a
// colour in blue, green, red, fourth order, or a texture coordinate pair in lanes 0 and 1).
struct LineEnd {
  int32_t x = 0, y = 0;
  float z = 0.f;
  float value[4] = {0.f, 0.f, 0.f, 0.f};
};

enum class RunKind : uint8_t {
  Gouraud,   // z < depth: write the value vector rounded and saturated to bytes; no depth write
  Textured,  // z < depth: store z, write the bound image's texel at (round(v0), round(v1))
  Constant,  // write the constant colour; no depth test, no depth write
};

// Where a plotter draws: the view (row stride = width), its float depth buffer, and the
// image (textured runs) or colour (constant runs) it is bound to.
struct RunTarget {
  uint32_t* view = nullptr;
  float* depth = nullptr;  // not read by constant runs
  int32_t width = 0, height = 0;
  const uint32_t* image = nullptr;  // 512 x 512 texels, indices wrap modulo 2^18
  uint32_t colour = 0;
};

// Screen position rounded to the nearest integer (ties to even) and saturated to 16 bits, so a
// non-number or a huge coordinate becomes a point far outside the view and is dropped.
int32_t line_coordinate(float v);

// Walks from a to b (swapped so that the walk goes downwards), one horizontal run per row.
// Runs whose row is outside [1, height - 1] or whose either x is outside [1, width - 1] are
// dropped whole, never clipped. Values advance only over plotted pixels.
void draw_line(const LineEnd& a, const LineEnd& b, RunKind kind, const RunTarget& target);

// The line shadings (draw models 9, 11, 12, 13): every edge of `edges` in order; with `culling`
// an edge is drawn only when its first vertex's view normal has the sign bit of z set. Other
// shadings draw nothing.
void draw_edge_lines(const MeshStore& mesh, const Images& images, Shading shading, bool culling,
                     const RunTarget& target);

// Every vertex whose rounded screen (x, y) lies inside the view becomes one 0xFFFFFFFF pixel;
// no depth test, no culling.
void draw_points(const MeshStore& mesh, uint32_t* view, int32_t width, int32_t height);

// Blue (0x000000FF) constant-colour lines of 30 pixels per unit normal: from each face's
// centroid along its view face normal (Faces), or from each vertex along its view vertex
// normal (Vertices). No culling, no depth.
void draw_normals(const MeshStore& mesh, NormalsMode mode, uint32_t* view, int32_t width, int32_t height);

}  // namespace tv
