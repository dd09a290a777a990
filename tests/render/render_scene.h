// A small scene for renderer tests: a program with a small view, its buffers, deterministic
// images, unit-length default lights and a UV sphere (or any mesh a test installs).
#pragma once
#include <cstdint>
#include <vector>

#include "ui/program.h"
#include "render/raster.h"
#include "render/raster_setup.h"

namespace tv::test {

struct Scene {
  Program program;
  int width, height;

  // A view of w x h pixels (multiples of 4) with frame buffers and images filled.
  Scene(int w = 64, int h = 48);
  // Installs vertices and faces; normals, texture and texel coordinates are derived from the
  // positions (normal = position, u = x * 255 + 255, v = y * 255 + 255).
  void set_mesh(const std::vector<Vec3>& vertices, const std::vector<Face>& faces);
  // A UV sphere of radius 1 with `rings` x `segments` quads split into triangles.
  void set_sphere(int rings = 12, int segments = 16);
  void set_model(int dm) { program.table[Id::DrModel].current = uint8_t(dm); }

  uint32_t pixel(int x, int y) const { return program.buffers.renderView[size_t(y) * width + x]; }
  // Pixels whose colour differs from `background`.
  int covered(uint32_t background) const;
  // Largest blue, green and red byte over the view.
  void max_channels(int out[3]) const;
};

// Advances an on/off button until its option is "on  " (on) or not.
inline void set_on(CommandTable& table, Id id, bool on) {
  for (int i = 0; i < 4 && table.on(id) != on; ++i) advance_option(table[id]);
}

// Span target over caller-owned buffers (for span and walker tests without a program).
struct Canvas {
  int width, height;
  std::vector<uint32_t> view;
  std::vector<float> depth;  // float depth, or int32 bits for the 24.8 format
  std::vector<float> nearest;
  LightInputs lights;
  Images images;
  SpanTarget target;
  Canvas(int w, int h, bool intDepth);
  Canvas(const Canvas&) = delete;
};

}  // namespace tv::test
