// The next-mesh control picture: knob ids in the top byte, clamping, the sampled profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ui/next_mesh_picture.h"
#include "ui/panel.h"
#include "ui/statistics.h"
#include "ui_fixture.h"

namespace tv::test {
namespace {

using Picture = UiProgram;

uint32_t at(const Program& p, int x, int y) {
  return p.buffers.panel[size_t(p.layout.nextMeshPictureRow + y) * kPanelWidth + x];
}

TEST_F(Picture, KnobsCarryTheirIdsAndClampToTheEdges) {
  struct Case {
    int x, y;  // requested
    int cx, cy;  // drawn as if at
  };
  for (Case c : {Case{0, 500, 5, 395}, Case{200, 200, 200, 200}, Case{999, -3, 395, 5}}) {
    std::fill(program.buffers.panel.begin(), program.buffers.panel.end(), kPictureBackground);
    draw_knob(program, c.x, c.y, 4, 0xFF0F0F);
    for (int y = c.cy - 3; y <= c.cy + 3; ++y)
      for (int x = c.cx - 6; x <= c.cx; ++x) {
        const bool inside = x >= c.cx - 5 && x <= c.cx - 1 && y >= c.cy - 2 && y <= c.cy + 2;
        EXPECT_EQ(at(program, x, y), inside ? 0x04FF0F0Fu : kPictureBackground) << x << "," << y;
      }
  }
}

TEST_F(Picture, RedrawPlacesTheNineKnobsAndFitsTheProfile) {
  redraw_next_mesh_picture(program);
  // Default places (x, y) of knobs 1..9 and their colours.
  const struct {
    int x, y;
    uint32_t colour;
  } knobs[9] = {{200, 200, 0x00FFFF}, {5, 200, 0xFF00FF}, {390, 200, 0xFFFF00}, {390, 20, 0xFF0F0F},
                {212, 200, 0x00FF00}, {12, 200, 0xFFFFFF}, {188, 200, 0xFFFFFF}, {224, 200, 0xFFFFFF},
                {376, 200, 0xFFFFFF}};
  for (int k = 0; k < 9; ++k)
    EXPECT_EQ(at(program, knobs[k].x - 3, knobs[k].y - 2), (uint32_t(k + 1) << 24) | knobs[k].colour) << k + 1;
  EXPECT_EQ(at(program, 100, 100), kPictureBackground);

  // The default profile is a straight line at y = 200 from just after x 12 to x 376.
  int plotted = 0;
  for (int x = 0; x < kPictureSize; ++x)
    if (at(program, x, 200) == 0x30FFFFFFu) ++plotted;
  EXPECT_GT(plotted, 40);
  EXPECT_EQ(at(program, 300, 199), kPictureBackground);

  const auto& profile = program.shared.profile;
  float lo = 2, hi = -2;
  for (const Vec3& p : profile) {
    lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    EXPECT_NEAR(p.y, 0.0f, 1e-6f);
  }
  // Fitted with the reciprocal estimate: the ends reach +-1 within its error.
  EXPECT_NEAR(lo, -1.0f, 1e-3f);
  EXPECT_NEAR(hi, 1.0f, 1e-3f);
}

// A run that draws no frame never draws its panel, but the next mesh still gets its profile.
TEST_F(Picture, AnUnseenPanelIsNotDrawnButTheProfileIsSampled) {
  program.pointer.nextMeshControls[knob::profileY(7)] = 120;  // a bent profile
  redraw_next_mesh_picture(program);
  const auto drawnProfile = program.shared.profile;

  program.shared.profile = {};
  std::fill(program.buffers.panel.begin(), program.buffers.panel.end(), 0u);
  program.buffers.panelUnseen = true;
  redraw_next_mesh_picture(program);
  draw_knob(program, 200, 200, 3, 0xFFFF00);
  redraw_statistics(program);
  redraw_panel(program, true);
  const auto& panel = program.buffers.panel;
  EXPECT_TRUE(std::all_of(panel.begin(), panel.end(), [](uint32_t px) { return px == 0; }));
  for (size_t i = 0; i < drawnProfile.size(); ++i) {
    EXPECT_EQ(program.shared.profile[i].x, drawnProfile[i].x) << i;
    EXPECT_EQ(program.shared.profile[i].y, drawnProfile[i].y) << i;
  }
}

}  // namespace
}  // namespace tv::test
