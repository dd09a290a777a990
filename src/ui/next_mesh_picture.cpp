// The next-mesh control picture and its knobs.
#include "ui/next_mesh_picture.h"

#include <algorithm>
#include <cmath>

#include "core/fit.h"
#include "objects/curves.h"

namespace tv {
namespace {

uint32_t* picture(Program& program) {
  return program.buffers.panel.data() + size_t(program.layout.nextMeshPictureRow) * kPanelWidth;
}

// Knob coordinates are u16 words; a drag past the picture's top or left edge stores a
// negative value, which must clamp to the near edge rather than the far one.
int signed_word(uint16_t v) { return int16_t(v); }

struct KnobPlace {
  int xIndex;  // index into the controls, or -1 for a fixed x
  int fixedX;
  int yIndex;
  uint32_t colour;
};
constexpr KnobPlace kKnobs[9] = {
    {knob::K1x, 0, knob::K1y, 0x00FFFF}, {-1, 5, knob::K2y, 0xFF00FF},
    {-1, 390, knob::K3y, 0xFFFF00},      {knob::K4x, 0, knob::K4y, 0xFF0F0F},
    {knob::K5x, 0, knob::K5y, 0x00FF00}, {knob::profileX(6), 0, knob::profileY(6), 0xFFFFFF},
    {knob::profileX(7), 0, knob::profileY(7), 0xFFFFFF}, {knob::profileX(8), 0, knob::profileY(8), 0xFFFFFF},
    {knob::profileX(9), 0, knob::profileY(9), 0xFFFFFF},
};

}  // namespace

void draw_knob(Program& program, int x, int y, uint8_t id, uint32_t colour) {
  if (program.buffers.panelUnseen) return;
  x = std::clamp(x, 5, 395);
  y = std::clamp(y, 5, 395);
  const uint32_t value = (uint32_t(id) << 24) | (colour & 0xFFFFFF);
  uint32_t* pic = picture(program);
  for (int row = y - 2; row <= y + 2; ++row)
    for (int col = x - 5; col <= x - 1; ++col) pic[size_t(row) * kPanelWidth + col] = value;
}

void redraw_next_mesh_picture(Program& program) {
  const NextMeshControls& c = program.pointer.nextMeshControls;
  Vec3 controls[4];
  for (int k = 6; k <= 9; ++k)
    controls[k - 6] = {float(signed_word(c[knob::profileX(k)])), float(signed_word(c[knob::profileY(k)])), 0.0f};
  auto& profile = program.shared.profile;
  sample_curve(controls, 0, uint32_t(profile.size()), CurveKind::Bezier, profile.data());
  // The profile is the next mesh's: it is sampled whether or not the picture is drawn.
  if (!program.buffers.panelUnseen) {
    uint32_t* pic = picture(program);
    std::fill(pic, pic + size_t(kPictureSize) * kPanelWidth, kPictureBackground);
    for (int k = 0; k < 9; ++k) {
      const KnobPlace& place = kKnobs[k];
      const int x = place.xIndex < 0 ? place.fixedX : signed_word(c[place.xIndex]);
      draw_knob(program, x, signed_word(c[place.yIndex]), uint8_t(k + 1), place.colour);
    }
    for (const Vec3& p : profile) {
      if (p.x >= 0.0f && p.x < 400.0f && p.y >= 0.0f && p.y < 400.0f) {
        const int x = int(std::lround(p.x)), y = int(std::lround(p.y));
        // Rounding can reach 400 from just below it; such a point is off the picture.
        if (x < kPictureSize && y < kPictureSize) pic[size_t(y) * kPanelWidth + x] = 0x30FFFFFF;
      }
    }
  }
  fit_to_unit_cube(profile.data(), uint32_t(profile.size()), FitMode::Scale);
}

uint8_t knob_at(const Program& program, int x, int y) {
  const int px = x - program.layout.viewWidth, py = y - program.layout.nextMeshPictureRow;
  if (px < 0 || px >= kPictureSize || py < 0 || py >= kPictureSize) return 0;
  return uint8_t(program.buffers.panel[size_t(py + program.layout.nextMeshPictureRow) * kPanelWidth + px] >> 24);
}

std::string knob_help_line(const Program& program, int x, int y) {
  const uint8_t k = knob_at(program, x, y);
  if (k < 1 || k > 9) return {};
  static constexpr const char* kWhat[] = {
      "place the next mesh across and up", "move the next mesh nearer or farther", "scale the next mesh",
      "turn the next mesh", "stretch the next mesh across and up"};
  const std::string what = k <= 5 ? kWhat[k - 1] : "bend the next mesh along x (knobs 6-9)";
  return "knob " + std::to_string(k) + ": drag to " + what;
}

}  // namespace tv
