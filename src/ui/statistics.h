// The statistics block of the panel.
#pragma once
#include <cstdint>
#include <vector>

#include "ui/program.h"

namespace tv {

// One figure of the block: its label, value and place (relative to the block's top-left).
struct StatisticsPair {
  const char* label;
  uint32_t value;
  int x, labelY, valueY;
};

// The pairs the block shows for this store: the three counts always, the others only while
// their data is present (the chunk figure also needs a count other than 0). Each right-column
// pair keeps its own place whether or not the ones above it are shown.
std::vector<StatisticsPair> statistics_pairs(const MeshStore& store);
// The pairs the block shows now: the store's, or while the pipe editor is shown the curve's
// samples and control points.
std::vector<StatisticsPair> statistics_pairs(const Program& program);

// The rows of the panel the block covers, from the layout's statisticsRow on.
constexpr int kStatisticsBlockRows = 140;

// Redraws the statistics block in the panel bitmap (no copy to the window).
void redraw_statistics(Program& program);

}  // namespace tv
