// The next-mesh control picture: nine knobs in a 400 x 400 area of the panel bitmap, whose
// pixels carry the id of the knob drawn there in their top byte, and the profile curve that
// knobs 6 to 9 shape.
#pragma once
#include <string>
#include <cstdint>

#include "ui/program.h"

namespace tv {

constexpr int kPictureSize = 400;
constexpr uint32_t kPictureBackground = 0xFF1F1F1F;  // top byte 255: no knob

// A 5 x 5 block of value (id << 24) | colour over columns x - 5 .. x - 1 and rows y - 2 .. y + 2
// of the picture, x and y first clamped to 5 .. 395.
void draw_knob(Program& program, int x, int y, uint8_t id, uint32_t colour);

// Background, the nine knobs from the next-mesh controls, the sampled profile (80 points of a
// cubic Bezier over knobs 6..9), which is then fitted into the unit cube for the frame geometry.
void redraw_next_mesh_picture(Program& program);

// The knob's top byte at window point (x, y), or 0 when the point is outside the picture.
uint8_t knob_at(const Program& program, int x, int y);
// The strip's help line of the knob at window point (x, y), or "" off the knobs.
std::string knob_help_line(const Program& program, int x, int y);

}  // namespace tv
