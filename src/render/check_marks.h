// The check report's marks in the view: where the problems it counts lie, each kind in its own
// colour, drawn over the picture while the report shows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "render/frame_parts.h"

namespace tv {

constexpr uint32_t kBoundaryMark = 0xFF2020;      // red
constexpr uint32_t kNonManifoldEdgeMark = 0xFF40FF;  // magenta
constexpr uint32_t kNonManifoldVertexMark = 0xFFFF00;  // yellow
constexpr uint32_t kDegenerateMark = 0x00FFFF;    // cyan
constexpr uint32_t kWindingMark = 0xFF9000;       // orange

// The report's legend: one line for each kind of mark the view shows, none without marks.
std::vector<std::string> check_mark_legend(const ReportOverlay::Marks& marks);

// Draws the marks over the render view from the frame's screen vertices, while the report
// shows and the object has the counts it was checked with; marks of another object go.
void draw_check_marks(const FrameParts& frame);

}  // namespace tv
