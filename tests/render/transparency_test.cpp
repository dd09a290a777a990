// Pre-pass spans, the fragment buffer, and the glass, weighted transparency, depth-peeling and
// fur spans, driven span by span on small buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "render/transparency_quad.h"
#include "render/transparency_spans.h"

namespace tv {
namespace {

constexpr int W = 32, H = 24;

LightInputs default_lights() {
  LightInputs in{};
  Lights lights;
  for (int k = 0; k < 3; ++k) {
    in.table[k] = lights.table[k];
    float* d = in.table[k].direction;
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i) d[i] /= len;
  }
  return in;
}

bool sse41() { return __builtin_cpu_supports("sse4.1"); }

struct Buffers {
  std::vector<uint32_t> view = std::vector<uint32_t>(W * H, 0);
  std::vector<float> nearest = std::vector<float>(W * H, kFarDepth);
  std::vector<float> depth = std::vector<float>(W * H * 4, kFarDepth);
  std::vector<uint8_t> counts = std::vector<uint8_t>(W * H, 0);
  std::vector<uint8_t> noise = std::vector<uint8_t>(9 * 0x40000, 0);
  Images images;
  LightInputs lights = default_lights();
  SpanTarget target(Region r = {0, H, 0, W}) {
    SpanTarget t;
    t.region = r;
    t.stride = W;
    t.view = view.data();
    t.depth = depth.data();
    t.nearest = nearest.data();
    t.fragmentCount = counts.data();
    t.images = &images;
    t.noise = noise.data();
    t.lights = &lights;
    t.sse41 = sse41();
    return t;
  }
};

FloatEnd float_end(int x, float z, float nx = 0.f, float ny = 0.f, float nz = -1.f, float u = 100.f,
                   float v = 100.f) {
  FloatEnd e{};
  e.n[0] = nx, e.n[1] = ny, e.n[2] = nz;
  e.uvz[0] = u, e.uvz[1] = v, e.uvz[2] = z;
  e.x = x;
  return e;
}

int channel(uint32_t p, int k) { return int(p >> (8 * k)) & 0xFF; }

// With the default lights and a normal facing the viewer, rounded blue, green, red:
// front (glass): max over lights of d^8 q3; behind: max of d q1 + q2.
constexpr int kGlassFront[3] = {235, 235, 50};
constexpr int kGlassBack[3] = {80, 90, 74};

TEST(BilinearTexel, FourPixelsAtOnceGiveTheTexelOfEach) {
  // The four-pixel texel of the additive spans against the one-pixel one of model 16, on a
  // texture whose every texel differs, across the clamps at 0 and 510 and between texels.
  std::vector<uint32_t> texture(kImageTexels);
  for (size_t i = 0; i < texture.size(); ++i) texture[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
  const float us[] = {0.f, 0.5f, 17.25f, 509.9f, 510.f, 600.f, -3.f, 255.75f};
  const float vs[] = {0.f, 123.5f, 510.f, 1.f, 33.125f, -1.f, 700.f, 509.5f};
  for (int group = 0; group < 2; ++group) {
    const float* u = us + 4 * group;
    const float* v = vs + 4 * group;
    const Colour4 four = bilinear4(texture.data(), _mm_loadu_ps(u), _mm_loadu_ps(v));
    for (int i = 0; i < 4; ++i) {
      float one[4];
      bilinear_texel(texture.data(), u[i], v[i], one);
      for (int c = 0; c < 3; ++c) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, four.c[c]);
        EXPECT_EQ(lanes[i], one[c]) << "u " << u[i] << " v " << v[i] << " channel " << c;
      }
    }
  }
}

TEST(Glass, FrontAndBehindFragmentsAndSaturatingSums) {
  Buffers b;
  b.nearest[5 * W + 10] = 3.0f;  // the nearest surface at pixel (10, 5)
  SpanTarget t = b.target();
  // Depth 3.5 is within 1.0 of the nearest depth; 4.0 is not.
  struct Case {
    float z;
    const int* expected;
  };
  for (Case c : {Case{3.5f, kGlassFront}, Case{2.0f, kGlassFront}, Case{4.0f, kGlassBack}, Case{1.9f, kGlassBack}}) {
    b.view.assign(W * H, 0);
    glass_span(t, 5, float_end(10, c.z), float_end(11, c.z));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(channel(b.view[5 * W + 10], k), c.expected[k], 1) << c.z << " " << k;
    EXPECT_EQ(b.view[5 * W + 11], 0u) << "the right end is exclusive";
  }
  // Many fragments on one pixel: the sums saturate per byte, they never wrap.
  b.view.assign(W * H, 0);
  for (int i = 0; i < 4; ++i) glass_span(t, 5, float_end(10, 9.f), float_end(11, 9.f));
  EXPECT_EQ(b.view[5 * W + 10] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(b.view[5 * W + 9], 0u) << "pixels without fragments keep the background";
}

// Spans of every length up to two groups of four: each pixel of the span is added to with its
// own front or behind colour (the nearest depth is read per pixel, also in a group's last
// lanes) and nothing right of the span is read into or written.
TEST(Glass, PartialGroupsTouchOnlyTheSpansPixels) {
  Buffers b;
  SpanTarget t = b.target();
  constexpr uint32_t kBefore = 0x00101010u;
  for (int length = 1; length <= 8; ++length) {
    b.view.assign(W * H, kBefore);
    b.nearest.assign(W * H, kFarDepth);
    const int last = 10 + length - 1;
    b.nearest[5 * W + last] = 3.0f;  // only the span's last pixel is at the front
    glass_span(t, 5, float_end(10, 3.5f), float_end(10 + length, 3.5f));
    for (int x = 10; x <= last; ++x) {
      const int* expected = x == last ? kGlassFront : kGlassBack;
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(channel(b.view[5 * W + x], k), std::min(255, expected[k] + 0x10), 1) << length << " " << x << " " << k;
    }
    for (int x = last + 1; x < last + 5; ++x) EXPECT_EQ(b.view[5 * W + x], kBefore) << length << " " << x;
    EXPECT_EQ(b.view[5 * W + 9], kBefore) << length;
  }
}

TEST(Glass, TextureModelMultipliesByTheTexel) {
  Buffers b;
  std::fill(b.images.texture.begin(), b.images.texture.end(), 0x00FF8000u);  // red 255, green 128, blue 0
  b.nearest[5 * W + 10] = 3.0f;
  glass_texture_span(b.target(), 5, float_end(10, 3.f), float_end(11, 3.f));
  uint32_t p = b.view[5 * W + 10];
  EXPECT_EQ(channel(p, 0), 0);
  // Front: max over lights of d^16 q3 + q2 (green: 235 + 41 clamped to 255), times the texel / 256.
  EXPECT_NEAR(channel(p, 1), 255 * 128 / 256, 1);
  EXPECT_GT(channel(p, 2), 0);
}

TEST(WeightedTransparency, WeightOfTheFirstMatchingLayerOr023) {
  if (!sse41()) GTEST_SKIP() << "needs SSE4.1";
  struct Case {
    float layers[4];
    float weight;
    bool front;
  };
  const Case cases[] = {
      {{5.f, 20.f, 30.f, 40.f}, 0.85f, true},   // layer 0: specular
      {{1.f, 5.5f, 30.f, 40.f}, 0.5f, false},
      {{1.f, 2.f, 4.5f, 40.f}, 0.35f, false},
      {{1.f, 2.f, 3.f, 5.f}, 0.3f, false},
      {{1.f, 2.f, 3.f, 3.8f}, 0.23f, false},  // no layer within 1.1: still added
      {{kFarDepth, kFarDepth, kFarDepth, kFarDepth}, 0.23f, false},
  };
  for (const Case& c : cases) {
    Buffers b;
    std::fill(b.images.texture.begin(), b.images.texture.end(), 0x00FFFFFFu);
    std::memcpy(&b.depth[(5 * W + 10) * 4], c.layers, sizeof c.layers);
    b.view[5 * W + 10] = 0x00010101;
    weighted_transparency_span(b.target(), 5, float_end(10, 5.f), float_end(11, 5.f));
    const uint32_t p = b.view[5 * W + 10];
    // Front adds q2 to d^8 q3 (clamped to 255); behind is d q1 + q2.
    const int light[3] = {c.front ? 255 : 80, c.front ? 255 : 90, c.front ? 57 : 74};
    for (int k = 0; k < 3; ++k) {
      int expected = 1 + int(std::lround(light[k] * 255.0 * c.weight)) / 256;
      EXPECT_NEAR(channel(p, k), expected, 1) << c.weight << " lane " << k;
    }
  }
}

TEST(FourLayerDepth, KeepsTheFourNearestInOrder) {
  Buffers b;
  SpanTarget t = b.target();
  const float inserts[] = {9.f, 3.f, 7.f, 3.f, 12.f, 1.f, 8.f, NAN, 2.f};
  for (float z : inserts) four_layer_depth_span(t, 2, FlatEnd{4, z}, FlatEnd{5, z});
  const float* d = &b.depth[(2 * W + 4) * 4];
  EXPECT_EQ(std::vector<float>(d, d + 4), (std::vector<float>{1.f, 2.f, 3.f, 3.f}));
  EXPECT_EQ(b.depth[(2 * W + 5) * 4], kFarDepth);
}

TEST(FourLayerDepth, ExactStepAlongTheSpan) {
  Buffers b;
  four_layer_depth_span(b.target(), 2, FlatEnd{13, 13.f}, FlatEnd{3, 3.f});  // ends in either order
  for (int x = 3; x < 13; ++x) EXPECT_EQ(b.depth[(2 * W + x) * 4], float(x)) << x;
}

// Counts, buffer and slot arrays for one pixel (10, 5) covered by `zs` fragments in that order.
struct Peeling {
  Buffers b;
  float* fragments = nullptr;
  std::vector<uint32_t> offsets = std::vector<uint32_t>(W * H);
  explicit Peeling(const std::vector<float>& zs) {
    SpanTarget t = b.target();
    for (size_t i = 0; i < zs.size(); ++i) fragment_count_span(t, 5, FlatEnd{10, 0.f}, FlatEnd{11, 0.f});
    fragment_count_span(t, 6, FlatEnd{0, 0.f}, FlatEnd{3, 0.f});  // three more pixels, one fragment each
    fragments = build_fragment_buffer(b.counts.data(), W * H, offsets.data(), silent_reporter());
    std::memcpy(b.nearest.data(), offsets.data(), offsets.size() * 4);
    t.pass = fragments;
    for (float z : zs) fragment_store_span(t, 5, FlatEnd{10, z}, FlatEnd{11, z});
  }
  ~Peeling() { release_block(fragments); }
  std::vector<float> slots() const {
    const float* s = fragments + offsets[5 * W + 10];
    return std::vector<float>(s, s + b.counts[5 * W + 10]);
  }
};

TEST(DepthPeeling, SlotArraysHoldTheNearestDepthsInOrder) {
  Peeling p({5.f, 2.f, 9.f, 2.f, 7.f});
  EXPECT_EQ(p.slots(), (std::vector<float>{2.f, 2.f, 5.f, 7.f, 9.f}));
  // The other pixels are laid out after it, in pixel order.
  EXPECT_EQ(p.offsets[5 * W + 10], 0u);
  EXPECT_EQ(p.offsets[6 * W + 0], 5u);
  EXPECT_EQ(p.offsets[6 * W + 2], 7u);
  EXPECT_EQ(p.fragments[5 + 2], kFarDepth);
  // Slots are sorted four at a time; the next pixel's slot, read along with a short array,
  // keeps its value.
  Peeling q({8.f, 3.f, 6.f});
  EXPECT_EQ(q.slots(), (std::vector<float>{3.f, 6.f, 8.f}));
  EXPECT_EQ(q.offsets[6 * W + 0], 3u);
  EXPECT_EQ(q.fragments[3], kFarDepth);
}

TEST(DepthPeeling, MoreThan255FragmentsKeepThe255Nearest) {
  std::vector<float> zs;
  for (int i = 300; i >= 1; --i) zs.push_back(float(i));
  Peeling p(zs);
  EXPECT_EQ(p.b.counts[5 * W + 10], 255);
  std::vector<float> expected;
  for (int i = 1; i <= 255; ++i) expected.push_back(float(i));
  EXPECT_EQ(p.slots(), expected);
}

TEST(DepthPeeling, LayerWeightsAndTheEleventhLayerRule) {
  if (!sse41()) GTEST_SKIP() << "needs SSE4.1";
  struct Case {
    float z;
    int layer;  // -1: not drawn
  };
  struct Pixel {
    std::vector<float> zs;  // the pixel's fragments, in drawing order
    std::vector<Case> cases;
  };
  std::vector<float> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(float(10 * i));  // layers at 0, 10, .. 110
  // A fragment matching no slot takes the layer after the last one (the pixel's count).
  const Pixel pixels[] = {
      {twelve, {{0.5f, 0}, {10.f, 1}, {51.f, 5}, {60.f, 6}, {90.f, 9}, {100.f, -1}, {110.f, -1}, {5.f, -1}}},
      {{30.f, 10.f, 20.f}, {{10.5f, 0}, {20.f, 1}, {29.f, 2}, {25.f, 3}, {40.f, 3}, {-5.f, 3}}},
      {{50.f, 0.f, 40.f, 10.f, 30.f, 20.f}, {{0.f, 0}, {41.f, 4}, {50.f, 5}, {45.f, 6}, {5.f, 6}}},
  };
  for (const Pixel& px : pixels) {
    Peeling p(px.zs);
    std::fill(p.b.images.texture.begin(), p.b.images.texture.end(), 0x00FFFFFFu);
    SpanTarget t = p.b.target();
    t.pass = p.fragments;
    for (Case c : px.cases) {
      p.b.view[5 * W + 10] = 0;
      depth_peeling_span(t, 5, float_end(10, c.z), float_end(11, c.z));
      const uint32_t colour = p.b.view[5 * W + 10];
      if (c.layer < 0) {
        EXPECT_EQ(colour, 0u) << c.z;
        continue;
      }
      const float weight = kLayerWeights[c.layer < 6 ? c.layer : 6];
      // Layer 0: d^16 q3 (235, 235, 10); deeper: max(d, 0) q1 + q2 (80, 90, 74).
      const int light[3] = {c.layer ? 80 : 235, c.layer ? 90 : 235, c.layer ? 74 : 10};
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(channel(colour, k), int(std::lround(light[k] * 255.0 * weight)) / 256, 1)
            << px.zs.size() << " fragments, z " << c.z << " channel " << k << " " << std::hex << colour;
    }
  }
}

TEST(DepthPeeling, FragmentBufferFailureReportsAndReturnsNull) {
  Buffers b;
  b.counts[7] = 3;
  std::vector<uint32_t> offsets(W * H, 77);
  RecordingReporter reporter;
  AllocationFailure guard(0);
  EXPECT_EQ(build_fragment_buffer(b.counts.data(), W * H, offsets.data(), reporter), nullptr);
  EXPECT_EQ(reporter.boxes, std::vector<std::string>{"Memory fail."});
}

TEST(Fur, SurfaceIsDepthTestedAndStrandsStayInsideTheQuadrant) {
  if (!sse41()) GTEST_SKIP() << "needs SSE4.1";
  Buffers b;
  std::fill(b.noise.begin(), b.noise.end(), uint8_t(3));
  std::vector<float> depth(W * H, kFarDepth);
  const Region quadrant{4, 16, 6, 22};
  SpanTarget t = b.target(quadrant);
  t.depth = depth.data();
  // Normals leaning right and down: the strands of the pixels near the quadrant's right and
  // bottom edges would leave it.
  for (int row = 4; row < 16; ++row) fur_span(t, row, float_end(0, 10.f, 0.6f, 0.6f, -0.5f), float_end(40, 10.f, 0.6f, 0.6f, -0.5f));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t p = b.view[y * W + x];
      const bool inside = y >= quadrant.top && y < quadrant.bottom && x >= quadrant.left && x < quadrant.right;
      if (!inside) {
        EXPECT_EQ(p, 0u) << x << "," << y;
        continue;
      }
      EXPECT_NE(p, 0u) << x << "," << y;
      if (p == 96u) {  // a strand pixel: noise byte 3 times 32
        EXPECT_TRUE(x > quadrant.left + 2 && x <= quadrant.right - 2 && y > quadrant.top + 2 &&
                    y <= quadrant.bottom - 2)
            << x << "," << y;
      }
    }
  // Strands are nearer than the surface (z + 4k n.z with n.z < 0), so they won pixels.
  EXPECT_EQ(b.view[10 * W + 12], 96u);
  // A second, farther surface changes nothing.
  std::vector<uint32_t> before = b.view;
  fur_span(t, 8, float_end(0, 20.f), float_end(40, 20.f));
  EXPECT_EQ(b.view, before);
}

}  // namespace
}  // namespace tv
