// The frame sequence of draw models 17 to 21 on four quadrant threads: pre-passes, the fragment
// buffer's life and failure, saturation where faces overlap, and fur strands kept inside their
// quadrants. Threaded: run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/memory.h"
#include "ui/program.h"
#include "render/raster.h"
#include "render/raster_setup.h"
#include "render/render_frame.h"
#include "render/transparency.h"
#include "render/transparency_spans.h"

namespace tv {
namespace {

constexpr int W = 64, H = 48;

// Two screen-space squares facing the viewer: a near one over part of a far one, and a third
// one hidden behind both. Normals lean right and down so that fur strands head for the
// quadrant borders.
struct Frame {
  Program p;
  RecordingReporter reporter;
  Frame() {
    p.layout.viewWidth = W, p.layout.viewHeight = H;
    p.layout.viewHalfWidth = W / 2, p.layout.viewHalfHeight = H / 2;
    EXPECT_TRUE(allocate_frame_buffers(p.buffers, size_t(W) * H));
    std::memset(p.buffers.noiseVolume, 3, kNoiseVolumeBytes);
    std::fill(p.images.texture.begin(), p.images.texture.end(), 0x00FFFFFFu);
    for (TableLight& l : p.lights.table) {
      float* d = l.direction;
      const float s = 1.f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      d[0] *= s, d[1] *= s, d[2] *= s;
    }
    p.mesh.reporter = &reporter;
    p.mesh.vertexCount = 12;
    p.mesh.faceCount = 6;
    EXPECT_TRUE(mesh_allocation(p.mesh, AllocMode::All));
    square(0, 2.f, 2.f, 62.f, 46.f, 30.f);   // far: the whole view
    square(1, 10.f, 8.f, 40.f, 30.f, 10.f);  // near
    square(2, 4.f, 4.f, 50.f, 40.f, 50.f);   // hidden
  }
  void square(int i, float x0, float y0, float x1, float y1, float z) {
    const Vec3 c[4] = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
    for (int k = 0; k < 4; ++k) {
      p.mesh.screenVertices[4 * i + k] = c[k];
      p.mesh.viewVertexNormals[4 * i + k] = {0.7f, 0.7f, -0.3f};
      p.mesh.texCoords[4 * i + k] = {c[k].x, c[k].y};
    }
    const uint32_t b = uint32_t(4 * i);
    p.mesh.faces[2 * i] = {b, b + 1, b + 2};
    p.mesh.faces[2 * i + 1] = {b, b + 2, b + 3};
  }
  void draw(int dm) {
    p.table[Id::DrModel].current = uint8_t(dm);
    const FrameSettings settings = resolve_frame_settings(p);
    clear_frame_buffers(frame_parts(p), settings);
    run_quadrant_rasteriser(frame_parts(p), settings);
  }
  uint32_t pixel(int x, int y) const { return p.buffers.renderView[y * W + x]; }
};

bool sse41() { return __builtin_cpu_supports("sse4.1"); }

TEST(TransparencyFrame, OverlapsAddUpAndTheBackgroundStays) {
  for (int dm : {17, 18, 19, 20}) {
    if (dm >= 19 && !sse41()) continue;
    Frame f;
    f.draw(dm);
    const uint32_t background = f.pixel(0, 0), single = f.pixel(50, 40), overlap = f.pixel(20, 20);
    EXPECT_EQ(background, 0u) << dm;
    EXPECT_NE(single, 0u) << dm;
    // Where more faces lie over a pixel, every channel has at least as much.
    for (int k = 0; k < 3; ++k) EXPECT_GE((overlap >> (8 * k)) & 0xFF, (single >> (8 * k)) & 0xFF) << dm << " " << k;
    EXPECT_NE(overlap, single) << dm;
    EXPECT_EQ(f.p.raster.fragmentBuffer, nullptr) << "released after the frame";
    EXPECT_TRUE(f.reporter.boxes.empty());
  }
}

TEST(TransparencyFrame, DepthPeelingWithoutItsFragmentBuffer) {
  if (!sse41()) GTEST_SKIP() << "needs SSE4.1";
  Frame f;
  f.p.buffers.renderView[5] = 0x123456;  // "mot. blur" keeps the view: it must stay as it was
  f.p.table[Id::MotBlur].current = 0;
  ASSERT_TRUE(f.p.table.is(Id::MotBlur, "on  "));
  std::vector<uint32_t> before(f.p.buffers.renderView, f.p.buffers.renderView + W * H);
  {
    AllocationFailure guard(0);
    f.draw(20);
  }
  EXPECT_EQ(f.reporter.boxes, std::vector<std::string>{"Memory fail."});
  EXPECT_EQ(f.p.raster.fragmentBuffer, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(f.p.buffers.renderView, f.p.buffers.renderView + W * H), before);
  // The next frame gets its buffer again and draws.
  f.draw(20);
  EXPECT_NE(f.pixel(20, 20), before[20 * W + 20]);
  EXPECT_EQ(f.reporter.boxes.size(), 1u);
}

TEST(TransparencyFrame, QuadrantThreadsLayOutTheSlotArraysInPixelOrder) {
  // The count workers and the quadrant threads share the layout part by part: every pixel's
  // slots must start where the counts before it in pixel order end, and hold its depths in
  // ascending order, on both sides of the quadrant borders (the near square crosses both) and
  // of the parts'.
  Frame f;
  f.p.table[Id::DrModel].current = 20;
  const FrameSettings settings = resolve_frame_settings(f.p);
  clear_frame_buffers(frame_parts(f.p), settings);
  RasterWork work;
  size_raster_work(frame_parts(f.p), settings, work);
  run_transparency_prepass(frame_parts(f.p), settings, work);
  ASSERT_NE(f.p.raster.fragmentBuffer, nullptr);
  // Parts of 8 rows, three to a quadrant, laid out from the bottom up: any cut, in any order,
  // must give the same table.
  const LightInputs none{};
  for (int q = 3; q >= 0; --q) {
    const Region r = quadrant_region(W, H, q);
    for (int32_t top = r.bottom - 8; top >= r.top; top -= 8) {
      const RasterPart part{q, {top, top + 8, r.left, r.right}, 0};
      run_quadrant_prepass(frame_parts(f.p), settings, part, make_span_target(frame_parts(f.p), settings, part.region, none));
    }
  }
  const uint8_t* counts = f.p.buffers.fragmentCount;
  const uint32_t* offsets = reinterpret_cast<const uint32_t*>(f.p.buffers.nearestDepth);
  const float* slots = f.p.raster.fragmentBuffer;
  // Half row by half row, each with fragments followed by its spare slots.
  uint32_t running = 0;
  for (int y = 0; y < H; ++y)
    for (int half = 0; half < 2; ++half) {
      const uint32_t runStart = running;
      for (int x = half * W / 2; x < (half + 1) * W / 2; ++x) {
        const int p = y * W + x;
        EXPECT_EQ(offsets[p], counts[p] ? running : 0u) << x << "," << y;
        for (uint32_t k = 0; k < counts[p]; ++k) {
          const float d = slots[running + k];
          EXPECT_TRUE(d == 10.f || d == 30.f || d == 50.f) << x << "," << y << " " << d;
          if (k > 0) {
            EXPECT_LT(slots[running + k - 1], d) << x << "," << y;
          }
        }
        running += counts[p];
      }
      if (running != runStart) running += kSlotPadding;
    }
  auto depths = [&](int x, int y) {
    const int p = y * W + x;
    return std::vector<float>(slots + offsets[p], slots + offsets[p] + counts[p]);
  };
  EXPECT_EQ(depths(20, 20), (std::vector<float>{10.f, 30.f, 50.f}));  // quadrant 0
  EXPECT_EQ(depths(36, 12), (std::vector<float>{10.f, 30.f, 50.f}));  // quadrant 1
  EXPECT_EQ(depths(45, 35), (std::vector<float>{30.f, 50.f}));        // quadrant 3
  EXPECT_EQ(depths(3, 44), (std::vector<float>{30.f}));               // quadrant 2
  EXPECT_EQ(counts[0], 0u);
  finish_transparency(frame_parts(f.p));
}

TEST(TransparencyFrame, FurOnWhiteWithStrandsInsideTheirQuadrants) {
  if (!sse41()) GTEST_SKIP() << "needs SSE4.1";
  Frame f;
  f.square(0, 2.f, 2.f, 62.f, 40.f, 30.f);  // leaves the bottom rows uncovered
  f.draw(21);
  // Row 47 is below the mesh and out of every strand's reach: the white background.
  for (int x = 0; x < W; ++x) EXPECT_EQ(f.pixel(x, H - 1), 0xFFFFFFFFu) << x;
  int strands = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (f.pixel(x, y) != 3u * 32u) continue;  // strand pixels: noise byte 3 times 32
      ++strands;
      // Within 2 pixels of a quadrant's left/top edge, or past right/bottom - 2, never.
      const int qx = x < W / 2 ? 0 : W / 2, qy = y < H / 2 ? 0 : H / 2;
      EXPECT_TRUE(x > qx + 2 && x <= qx + W / 2 - 2 && y > qy + 2 && y <= qy + H / 2 - 2) << x << "," << y;
    }
  EXPECT_GT(strands, 100);
}

TEST(TransparencyFrame, BumpPerturbationChangesGlassTextureOnlyWhenOn) {
  if (!sse41()) GTEST_SKIP() << "needs SSE4.1";
  auto shot = [](int bumps) {
    Frame f;
    for (size_t i = 0; i < kImageTexels; ++i) f.p.images.bump[i] = uint8_t((i * 37) ^ (i >> 9) * 91);
    f.p.table[Id::RPhBumps].current = uint8_t(bumps);
    f.draw(18);
    return std::vector<uint32_t>(f.p.buffers.renderView, f.p.buffers.renderView + W * H);
  };
  const std::vector<uint32_t> off = shot(0), on = shot(3);
  EXPECT_NE(off, on);
  EXPECT_EQ(off, shot(0));
}

TEST(TransparencyFrame, DegenerateGeometryNeverWritesOutside) {
  // Non-numbers and huge values in positions, normals and texture coordinates: garbage in the
  // picture at worst. Run under the address sanitizer this catches any stray access.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (int dm = 17; dm <= 21; ++dm) {
    if (dm >= 19 && !sse41()) continue;
    Frame f;
    MeshStore& m = f.p.mesh;
    const float odd[] = {nan, inf, -inf, 1e30f, -1e30f, 70000.f, -70000.f, 0.f};
    for (uint32_t i = 0; i < m.vertexCount; ++i) {
      const float a = odd[i % 8], b = odd[(i * 3 + 1) % 8];
      if (i % 3 == 0) m.screenVertices[i].x = a;
      if (i % 3 == 1) m.screenVertices[i].z = b;
      m.viewVertexNormals[i] = {a, b, i % 2 ? 0.f : nan};
      m.texCoords[i] = {b, a};
    }
    f.draw(dm);
    EXPECT_EQ(f.p.raster.fragmentBuffer, nullptr) << dm;
  }
}

}  // namespace
}  // namespace tv
