// The projected shadow: each pixel darkened once by 0x44 with saturation, the owner's reject
// and the part's clip (the image is the same however a region is cut into parts), and the
// frame: the line models darken whatever "Shadow" says, the filled ones only with it on.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "render/render_frame.h"
#include "render/shadows.h"
#include "render_scene.h"

namespace tv {
namespace {

using test::Scene;
using test::set_on;

uint32_t darkened(uint32_t p) {
  uint32_t out = p & 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const uint32_t v = (p >> (8 * c)) & 0xFF;
    out |= (v > 0x44 ? v - 0x44 : 0) << (8 * c);
  }
  return out;
}

// A scene whose screen vertices are given directly (the shadow reads only those and the faces).
void set_screen_mesh(Scene& s, const std::vector<Vec3>& screen, const std::vector<Face>& faces) {
  s.set_mesh(screen, faces);
  for (size_t i = 0; i < screen.size(); ++i) s.program.mesh.screenVertices[i] = screen[i];
}

void fill_view(Scene& s, uint32_t colour) {
  const size_t n = size_t(s.width) * s.height;
  std::fill_n(s.program.buffers.renderView, n, colour);
  std::fill_n(s.program.buffers.shadowMask, n, uint8_t(0));
}

TEST(ProjectedShadow, OverlappingFacesDarkenOnceAndLowChannelsGoToZero) {
  // Blue 0x20 is below 0x44 and goes to 0; green 0x50 and red 0xA0 lose 0x44 once.
  const uint32_t colour = 0x7FA05020u;
  const std::vector<Vec3> v = {{10, 5, 0}, {40, 8, 0}, {15, 30, 0}, {12, 6, 0}, {42, 12, 0}, {18, 28, 0}};
  Scene one(64, 48), three(64, 48);
  set_screen_mesh(one, v, {{0, 1, 2}});
  set_screen_mesh(three, v, {{0, 1, 2}, {0, 1, 2}, {3, 4, 5}});
  int shadowedOne = 0, shadowedThree = 0;
  for (Scene* s : {&one, &three}) {
    fill_view(*s, colour);
    draw_projected_shadow(frame_parts(s->program), {0, 48, 0, 64});
    for (int i = 0; i < 64 * 48; ++i) {
      const bool marked = s->program.buffers.shadowMask[i] != 0;
      ASSERT_EQ(s->program.buffers.renderView[i], marked ? darkened(colour) : colour) << i;
      (s == &one ? shadowedOne : shadowedThree) += marked;
    }
  }
  EXPECT_GT(shadowedOne, 100);
  EXPECT_GT(shadowedThree, shadowedOne);  // the third face adds pixels, the copy none
  for (int i = 0; i < 64 * 48; ++i)
    if (one.program.buffers.shadowMask[i]) {
      ASSERT_TRUE(three.program.buffers.shadowMask[i]);
    }
}

// Random faces, many larger than the view or off it, drawn by the two bands (or the four
// quadrants) whole, and again with each region cut into random parts. A few faces per scene,
// so that their shadows do not cover the whole view.
TEST(ProjectedShadow, SameImageHoweverTheRegionsAreCut) {
  const int w = 64, h = 48;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coord(-150, 200);
  int differs[2] = {0, 0};
  Scene whole(w, h), cut(w, h), naive(w, h);
  for (int scene = 0; scene < 20; ++scene) {
    std::vector<Vec3> v;
    std::vector<Face> f;
    for (uint32_t i = 0; i < 4; ++i) {
      for (int k = 0; k < 3; ++k) v.push_back({coord(rng), coord(rng), coord(rng)});
      f.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    for (bool quadrants : {false, true}) {
      std::vector<Region> owners;
      for (int r = 0; r < (quadrants ? 4 : 2); ++r)
        owners.push_back(quadrants ? quadrant_region(w, h, r) : band_region(w, h, r));
      for (Scene* s : {&whole, &cut, &naive}) {
        set_screen_mesh(*s, v, f);
        fill_view(*s, 0x00808080u);
      }
      for (const Region& o : owners) {
        draw_projected_shadow(frame_parts(whole.program), o, o);
        for (int top = o.top; top < o.bottom;) {
          const int bottom = std::min(o.bottom, top + 1 + int(rng() % 9));
          const Region part = {top, bottom, o.left, o.right};
          draw_projected_shadow(frame_parts(cut.program), o, part);
          draw_projected_shadow(frame_parts(naive.program), part, part);  // a reject decided on the part
          top = bottom;
        }
      }
      for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(cut.program.buffers.renderView[i], whole.program.buffers.renderView[i]) << scene << " " << i;
        ASSERT_EQ(cut.program.buffers.shadowMask[i], whole.program.buffers.shadowMask[i]) << scene << " " << i;
        differs[quadrants] += naive.program.buffers.renderView[i] != whole.program.buffers.renderView[i];
      }
    }
  }
  // The scenes do hold faces that only the owner's reject keeps whole.
  EXPECT_GT(differs[0], 0);
  EXPECT_GT(differs[1], 0);
}

TEST(ProjectedShadow, LineModelsDrawItWhateverShadowSays) {
  const struct {
    int dm;
    bool shadow, drawn;
  } cases[] = {{13, false, true}, {9, false, true}, {2, false, false}, {2, true, true}, {15, false, false}, {15, true, true}};
  for (const auto& c : cases) {
    Scene s(64, 48);
    s.set_sphere();
    s.set_model(c.dm);
    set_on(s.program.table, Id::Shadow, c.shadow);
    std::fill_n(s.program.buffers.shadowMask, 64 * 48, uint8_t(0));
    render_frame(s.program);
    int marked = 0;
    for (int i = 0; i < 64 * 48; ++i) marked += s.program.buffers.shadowMask[i] != 0;
    EXPECT_EQ(marked > 0, c.drawn) << "dm " << c.dm << " shadow " << c.shadow;
    if (c.dm == 13 && marked > 0) {
      // The line model's background is black: the shadow leaves it black.
      for (int i = 0; i < 64 * 48; ++i)
        if (s.program.buffers.shadowMask[i] && s.program.buffers.renderView[i] != 0x0000FF00u) {
          ASSERT_EQ(s.program.buffers.renderView[i] & 0xFFFFFF, 0u);
        }
    }
  }
}

}  // namespace
}  // namespace tv
