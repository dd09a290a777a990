// Span fillers: ordering and clipping of the span contract, the depth test, texel wrapping, the
// spot light of draw model 0, the Phong bounds and the bump perturbation switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "render/raster.h"
#include "render_scene.h"

namespace tv {
namespace {

using test::Canvas;

// Reads back the raw 24.8 bits that an integer-depth canvas keeps in its float storage; a plain
// float read would give a meaningless number.
int32_t int_depth(const Canvas& c, int x, int y) {
  int32_t v;
  std::memcpy(&v, &c.depth[size_t(y) * c.width + x], 4);
  return v;
}

// Draws one span of a family on `row` between columns xa and xb (values fixed per family).
using DrawSpan = std::function<void(const SpanTarget&, int32_t row, int32_t xa, int32_t xb)>;

// Takes whole units and shifts them to 24.8 fixed point, so a depth of 40 is stored as 10240. Only
// x stays a whole column number.
ColourEnd colour_end(int32_t x, int32_t b, int32_t g, int32_t r, int32_t z, int32_t u, int32_t v) {
  return {{b << 8, g << 8, r << 8, z << 8}, u << 8, v << 8, x};
}
// The first two coordinate pairs are equal and the third is half of them. The halving is done on
// whole numbers before the shift, so v = 5 gives 2 << 8 = 512.
TextureEnd texture_end(int32_t x, int32_t u, int32_t v, int32_t z) {
  return {u << 8, v << 8, u << 8, v << 8, (u / 2) << 8, (v / 2) << 8, z << 8, x};
}
// The fourth elements are set to zero so that no uninitialised value reaches the span code.
FloatEnd float_end(int32_t x, float nx, float ny, float nz, float u, float v, float z) {
  FloatEnd e;
  e.n[0] = nx, e.n[1] = ny, e.n[2] = nz, e.n[3] = 0;
  e.uvz[0] = u, e.uvz[1] = v, e.uvz[2] = z, e.uvz[3] = 0;
  e.x = x;
  return e;
}

// intDepth must match the depth format the filler reads, because the canvas is cleared to the far
// value in that format.
struct Family {
  const char* name;
  bool intDepth;
  int tolerance;  // per byte: the estimate-rounded spans may differ by one step after clipping
  DrawSpan draw;
};

// Each entry fixes its end values, so a test varies only the row, the columns and the region.
// Drawn pixels must come out non-zero, since the tests recognise them by that.
const Family kFamilies[] = {
    {"gouraud", true, 1,
     [](const SpanTarget& t, int32_t row, int32_t xa, int32_t xb) {
       gouraud_span(t, row, colour_end(xa, 0, 200, 30, 100, 0, 0), colour_end(xb, 250, 10, 90, 300, 0, 0));
     }},
    {"gouraud-texture", true, 2,
     [](const SpanTarget& t, int32_t row, int32_t xa, int32_t xb) {
       gouraud_texture_span(t, row, colour_end(xa, 255, 128, 60, 100, 3, 9), colour_end(xb, 90, 255, 200, 300, 250, 40));
     }},
    {"texture", true, 0,
     [](const SpanTarget& t, int32_t row, int32_t xa, int32_t xb) {
       texture_span(t, row, texture_end(xa, 0, 5, 100), texture_end(xb, 300, 80, 200));
     }},
    {"double-texture", true, 1,
     [](const SpanTarget& t, int32_t row, int32_t xa, int32_t xb) {
       double_texture_span(t, row, texture_end(xa, 0, 5, 100), texture_end(xb, 300, 80, 200));
     }},
    {"bump", true, 1,
     [](const SpanTarget& t, int32_t row, int32_t xa, int32_t xb) {
       bump_span(t, row, texture_end(xa, 0, 5, 100), texture_end(xb, 300, 80, 200));
     }},
    {"flat", false, 0,
     [](const SpanTarget& t, int32_t row, int32_t xa, int32_t xb) {
       SpanTarget c = t;
       // The target arrives const, so the colour is set on a copy, which still points at the same
       // buffers.
       c.flatColour = 0x123456;
       flat_span(c, row, {xa, 5.f}, {xb, 50.f});
     }},
    {"bilinear phong", false, 1,
     [](const SpanTarget& t, int32_t row, int32_t xa, int32_t xb) {
       bilinear_phong_span(t, row, float_end(xa, -0.6f, 0.2f, -0.7f, 10, 20, 5), float_end(xb, 0.5f, -0.3f, -0.8f, 200, 90, 50));
     }},
};

// Compares blue, green and red only; the top byte is ignored.
bool close_bytes(uint32_t a, uint32_t b, int tol) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(int((a >> (8 * k)) & 0xFF) - int((b >> (8 * k)) & 0xFF)) > tol) return false;
  return true;
}

// A clipped span must enter with the values of its first visible column, not those of its left
// end. Gouraud blue runs from 0 to 250 over 40 columns, 6.25 a column, so column 10 should show
// about 62; a filler that merely moved the start would show 0 there.
TEST(SpanContract, LeftAndRightClippingAdvanceTheValues) {
  for (const Family& f : kFamilies) {
    Canvas c(64, 2, f.intDepth);
    // Row 0 reference, unclipped; row 1 the same span clipped to columns [10, 25).
    f.draw(c.target, 0, 0, 40);
    SpanTarget clipped = c.target;
    // Only the region differs from the reference; both targets write into the same view, on
    // separate rows.
    clipped.region = {0, 2, 10, 25};
    f.draw(clipped, 1, 0, 40);
    for (int x = 0; x < 64; ++x) {
      const uint32_t ref = c.view[x], got = c.view[64 + x];
      if (x >= 10 && x < 25)
        EXPECT_TRUE(close_bytes(ref, got, f.tolerance)) << f.name << " x=" << x << std::hex << " " << ref << " " << got;
      else
        EXPECT_EQ(got, 0u) << f.name << " wrote outside the region at x=" << x;
    }
  }
}

// A span includes its left column and excludes its right one: 3 to 33 draws columns 3 to 32, which
// is 30 pixels.
TEST(SpanContract, EndsInEitherOrderAndEmptySpans) {
  for (const Family& f : kFamilies) {
    Canvas a(64, 1, f.intDepth), b(64, 1, f.intDepth), e(64, 4, f.intDepth);
    f.draw(a.target, 0, 3, 33);
    f.draw(b.target, 0, 33, 3);  // swapped ends swap their values too
    for (int x = 0; x < 64; ++x) EXPECT_EQ(a.view[x] != 0, x >= 3 && x < 33) << f.name << " x=" << x;
    // Only the number of pixels is compared, because swapping the columns mirrors the gradient and
    // the colours differ.
    int drawnA = 0, drawnB = 0;
    for (int x = 0; x < 64; ++x) drawnA += a.view[x] != 0, drawnB += b.view[x] != 0;
    EXPECT_EQ(drawnA, drawnB) << f.name;
    f.draw(e.target, 1, 12, 12);   // equal x
    f.draw(e.target, 7, 0, 30);    // row outside the region
    f.draw(e.target, 2, 64, 90);   // left at the right edge
    f.draw(e.target, 3, -40, 0);   // right at the left edge
    // The four calls share one canvas, so a single stray pixel from any of them fails here.
    for (uint32_t p : e.view) EXPECT_EQ(p, 0u) << f.name;
  }
}

// The depth comparison must be strict, so that of two faces at equal depth the first one drawn
// stays. Both ends of each span have the same depth, which keeps interpolation rounding out of the
// result.
TEST(DepthTest, EqualDepthKeepsTheFirstFragment) {
  Canvas flat(16, 1, false);
  SpanTarget t = flat.target;
  t.flatColour = 0x0000AA;
  flat_span(t, 0, {0, 7.f}, {16, 7.f});
  t.flatColour = 0x00BB00;
  flat_span(t, 0, {0, 7.f}, {16, 7.f});  // equal: stays
  t.flatColour = 0xCC0000;
  flat_span(t, 0, {8, 6.f}, {16, 6.f});  // nearer: replaces
  for (int x = 0; x < 16; ++x) EXPECT_EQ(flat.view[x] & 0xFFFFFF, x < 8 ? 0x0000AAu : 0xCC0000u) << x;

  Canvas g(16, 1, true);
  // The same rule on the integer path: the second span is brighter at an equal depth, so blue 99
  // would show if it had replaced the first.
  gouraud_span(g.target, 0, colour_end(0, 10, 10, 10, 40, 0, 0), colour_end(16, 10, 10, 10, 40, 0, 0));
  gouraud_span(g.target, 0, colour_end(0, 99, 99, 99, 40, 0, 0), colour_end(16, 99, 99, 99, 40, 0, 0));
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(g.view[x] & 0xFF, 10u) << x;
    EXPECT_EQ(int_depth(g, x, 0), 40 << 8);
  }
}

// Texels are addressed as (v * 512 + u) & 0x3FFFF, with no wrap of u within its row. At v = 3, u =
// 512 is index 2048, the start of row 4; at v = 511 it is index 262144, which the mask brings back
// to 0.
TEST(TextureSpan, CoordinatesWrapIntoTheNextRowAndPastTheEnd) {
  Canvas c(8, 2, true);
  // u runs 510..518 on row v = 3: columns 512.. spill into row 4; v = 511 spills past the end.
  texture_span(c.target, 0, texture_end(0, 510, 3, 1), texture_end(8, 518, 3, 1));
  texture_span(c.target, 1, texture_end(0, 510, 511, 1), texture_end(8, 518, 511, 1));
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(c.view[x], c.images.texture[(3 * 512 + 510 + x) & 0x3FFFF]) << x;
    EXPECT_EQ(c.view[8 + x], c.images.texture[(511 * 512 + 510 + x) & 0x3FFFF]) << x;
  }
}

TEST(SpotLight, VertexColoursFromTheFirstLightRecord) {
  Canvas c(4, 1, true);
  const Vec3 p = {100, 100, 0};
  // The unit vector from the vertex to the light serves as the normal, and its negative as the
  // opposite case, so the cosine is about 1 or -1.
  const float sx = c.lights.spot[0] - p.x, sy = c.lights.spot[1] - p.y, sz = c.lights.spot[2] - p.z;
  const float len = std::sqrt(sx * sx + sy * sy + sz * sz);
  int32_t away[3], facing[3];
  spot_light_colour(c.lights, p, {-sx / len, -sy / len, -sz / len}, away);
  spot_light_colour(c.lights, p, {sx / len, sy / len, sz / len}, facing);
  // Facing away: exactly the first quad (blue 11, green 51, red 71).
  EXPECT_EQ(away[0], 11);
  EXPECT_EQ(away[1], 51);
  EXPECT_EQ(away[2], 71);
  // Facing the light (d about 1): blue 11 + 17 + 5, green and red clamp at 255.
  EXPECT_NEAR(facing[0], 33, 1);
  EXPECT_EQ(facing[1], 255);
  EXPECT_EQ(facing[2], 255);
}

TEST(PhongSpan, ChannelsStayAtMost127AndColumnZeroIsLit) {
  Canvas c(256, 64, false);
  // Each row sweeps the normal across a different slice of the sphere of directions.
  for (int row = 0; row < 64; ++row) {
    // Runs from -1 on row 0 to 1 on row 63. Along a row x and y both pass through zero at the
    // middle column, and the constant z of -0.3 keeps the normal from vanishing there.
    const float a = float(row) / 63.f * 2.f - 1.f;
    phong_span(c.target, row, float_end(0, -1.f, a, -0.3f, 0, 0, 10.f), float_end(256, 1.f, -a, -0.3f, 0, 0, 10.f));
  }
  // The nearest-depth buffer is at 60000.1 (no pre-pass): nothing is within one unit.
  for (uint32_t p : c.view) ASSERT_EQ(p, 0u);
  // With the stored depth equal to the spans' own, the same calls now draw. The view is still
  // black, as just asserted, so the count below comes from this pass alone.
  std::fill(c.nearest.begin(), c.nearest.end(), 10.f);
  int lit = 0;
  for (int row = 0; row < 64; ++row) {
    const float a = float(row) / 63.f * 2.f - 1.f;
    phong_span(c.target, row, float_end(0, -1.f, a, -0.3f, 0, 0, 10.f), float_end(256, 1.f, -a, -0.3f, 0, 0, 10.f));
  }
  for (uint32_t p : c.view) {
    for (int k = 0; k < 3; ++k) EXPECT_LE((p >> (8 * k)) & 0xFF, 127u);
    lit += (p & 0xFFFFFF) != 0;
  }
  // Of 16384 pixels more than 15360 must be lit, which leaves room for some directions that no
  // light reaches.
  EXPECT_GT(lit, 256 * 60);
  // The normal's x moves by only 2/256 per column, so the first two columns must nearly match; a
  // skipped or wrongly started first pixel would stand out.
  for (int row = 0; row < 64; ++row) EXPECT_TRUE(close_bytes(c.view[row * 256], c.view[row * 256 + 1], 2)) << row;
}

// The window is open on both sides of the stored 10: 10.99 and 9.2 are drawn, while 11 and 8.9 are
// not. A fragment nearer than the stored depth is therefore rejected too.
TEST(PhongSpan, DrawsOnlyWithinOneUnitOfTheNearestDepth) {
  const struct {
    float z;
    bool drawn;
  } cases[] = {{10.f, true}, {10.5f, true}, {9.2f, true}, {10.99f, true}, {11.f, false}, {8.9f, false}, {40.f, false}};
  for (const auto& k : cases) {
    Canvas c(8, 1, false);
    std::fill(c.nearest.begin(), c.nearest.end(), 10.f);
    phong_span(c.target, 0, float_end(0, 0, 0, -1, 0, 0, k.z), float_end(8, 0, 0, -1, 0, 0, k.z));
    for (int x = 0; x < 8; ++x) EXPECT_EQ(c.view[x] != 0, k.drawn) << "z=" << k.z << " x=" << x;
  }
}

// Short spans and span ends near the region's right edge: exactly the span's columns inside the
// region change, in the nearest-depth pre-pass and in the Phong span, and nothing past the region.
TEST(NearestAndPhongSpans, TouchOnlyTheirColumnsInsideTheRegion) {
  // The cases mix widths from 1 to 11 columns with ends before, on and past the region's edge. For
  // 10 to 15 with the edge at 12, only columns 10 and 11 may change.
  const struct {
    int left, right, regionRight;
  } cases[] = {{3, 4, 16}, {3, 6, 16}, {2, 9, 16}, {9, 12, 12}, {10, 15, 12}, {0, 3, 2}, {5, 16, 16}};
  for (const auto& k : cases) {
    Canvas c(16, 1, false);
    // The buffers stay 16 columns wide, so a write past the narrowed edge lands in memory that the
    // loops below check.
    c.target.region.right = k.regionRight;
    std::fill(c.nearest.begin(), c.nearest.end(), 50.f);
    nearest_depth_span(c.target, 0, FlatEnd{k.left, 5.f}, FlatEnd{k.right, 5.f});
    for (int x = 0; x < 16; ++x) {
      const bool in = x >= k.left && x < std::min(k.right, k.regionRight);
      EXPECT_EQ(c.nearest[x], in ? 5.f : 50.f) << k.left << ".." << k.right << " x=" << x;
    }
    // Every column gets the span's own depth again, since the 5 left by the pre-pass would reject
    // the Phong span at 10. Columns outside the span would pass the depth test as well, so only
    // the clipping keeps them black.
    std::fill(c.nearest.begin(), c.nearest.end(), 10.f);
    phong_span(c.target, 0, float_end(k.left, 0, 0, -1, 0, 0, 10.f), float_end(k.right, 0, 0, -1, 0, 0, 10.f));
    for (int x = 0; x < 16; ++x) {
      const bool in = x >= k.left && x < std::min(k.right, k.regionRight);
      EXPECT_EQ(c.view[x] != 0, in) << k.left << ".." << k.right << " x=" << x;
    }
  }
}

// On a constant map the height differences are zero, so the normals are unchanged at any scale and
// the pictures must match exactly, without a tolerance.
TEST(BumpPerturbation, FlatBumpMapMatchesNoPerturbation) {
  if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "no SSE4.1";
  auto draw = [](Canvas& c, float scale) {
    c.target.sse41 = true;
    c.target.bumpScale = scale;
    for (int row = 0; row < 16; ++row)
      bilinear_phong_span(c.target, row, float_end(0, -0.4f, 0.1f * row - 0.8f, -0.8f, 20, 30.f + row * 9, 5),
                          float_end(64, 0.5f, 0.3f, -0.7f, 400, 60.f + row * 7, 9));
  };
  // The third canvas keeps the patterned bump map. It must differ from the first, or the equality
  // would also hold with a perturbation that does nothing.
  Canvas off(64, 16, false), flat(64, 16, false), bumpy(64, 16, false);
  std::fill(flat.images.bump.begin(), flat.images.bump.end(), uint8_t(77));
  draw(off, 0.f);
  draw(flat, 0.0043f * 3 * 3);
  draw(bumpy, 0.0043f * 3 * 3);
  EXPECT_EQ(off.view, flat.view);
  EXPECT_NE(off.view, bumpy.view);
}

TEST(BumpPerturbation, GradientOfARampIsItsSlopeTimesTheScale) {
  if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "no SSE4.1";
  std::vector<uint8_t> h(kImageTexels);
  // The byte wraps first at column 86, where 258 becomes 2, far from the sampled columns around
  // 20. There the neighbours of column 20 hold 57 and 63.
  for (uint32_t i = 0; i < kImageTexels; ++i) h[i] = uint8_t(((i & 511) * 3) & 0xFF);  // 3 per column
  // The fractional position asks for a blend of four corners, but the slope is the same at each,
  // so the weights cancel out and x is -6 * 0.5 = -3.
  const BumpOffset p = bump_perturbation(h.data(), 20.25f, 40.5f, 0.5f);
  // h(col - 1) - h(col + 1) = -6 at every corner; rows are constant.
  EXPECT_FLOAT_EQ(p.x, -6.f * 0.5f);
  EXPECT_FLOAT_EQ(p.y, 0.f);
}

// The depth and the normal must change together or not at all. In the nearest mode an equal depth
// is not taken, so the earlier fragment keeps its normal.
TEST(GeometrySpan, KeepsTheNearestOrFarthestDepthWithItsUnitNormal) {
  const struct {
    uint32_t mode;
    float stored, z;
    bool taken;
  } cases[] = {{kNearestFirst, 10.f, 5.f, true},  {kNearestFirst, 10.f, 12.f, false}, {kNearestFirst, 10.f, 10.f, false},
               {kFarthestFirst, 10.f, 12.f, true}, {kFarthestFirst, 10.f, 5.f, false}};
  for (const auto& c : cases) {
    Canvas cv(8, 1, false);
    std::fill(cv.depth.begin(), cv.depth.end(), c.stored);
    std::vector<Vec3> normals(8, Vec3{0, 0, 0});
    SpanTarget t = cv.target;
    t.mode = c.mode;
    // The normals are written through this pointer, one for each pixel, so the vector must outlive
    // the span call.
    t.pass = normals.data();
    // The normal (0, 3, 4) has length 5, so a taken pixel must hold (0, 0.6, 0.8); a rejected one
    // keeps the zeros it started with.
    geometry_span(t, 0, float_end(0, 0, 3, 4, 0, 0, c.z), float_end(8, 0, 3, 4, 0, 0, c.z));
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(cv.depth[x], c.taken ? c.z : c.stored) << "mode " << c.mode << " z " << c.z;
      EXPECT_NEAR(normals[x].y, c.taken ? 0.6f : 0.f, 1e-3f);
      EXPECT_NEAR(normals[x].z, c.taken ? 0.8f : 0.f, 1e-3f);
    }
  }
}

}  // namespace
}  // namespace tv
