// The statistics block: mesh counts and the results of the last repair commands, drawn into
// the panel bitmap (the next panel copy shows it).
#include "ui/statistics.h"

#include <algorithm>

#include "core/draw.h"
#include "core/number_text.h"
#include "render/pipe_editor.h"
#include "ui/dispatch.h"
#include "ui/panel.h"

namespace tv {

std::vector<StatisticsPair> statistics_pairs(const MeshStore& m) {
  std::vector<StatisticsPair> pairs = {{"Unique edges:", m.edgeCount, 5, 2, 19},
                                       {"Faces:", m.faceCount, 5, 36, 53},
                                       {"Vertices:", m.vertexCount, 5, 70, 87}};
  if (m.collidedEdges) pairs.push_back({"Collided edges:", m.collidedEdgeCount, 5, 104, 121});
  if (m.faceChunkIds && m.chunkCount != 0) pairs.push_back({"Separate chunks number:", m.chunkCount, 200, 0, 18});
  if (m.insideVertices) pairs.push_back({"Inside vertices number:", m.insideVertexCount, 200, 34, 51});
  // The particle is written as an unsigned number.
  if (m.editParticle != -1) pairs.push_back({"Current edition particle:", uint32_t(m.editParticle), 200, 68, 85});
  return pairs;
}

std::vector<StatisticsPair> statistics_pairs(const Program& program) {
  if (!pipe_editor_shown(program)) return statistics_pairs(program.mesh);
  // The object waits, hidden, for "calc" or "off": the block shows the curve being edited.
  const PipeEditorFigures f = pipe_editor_figures(program.shared, program.table);
  return {{"Pipe path samples:", f.samples, 5, 2, 19}, {"Pipe control points:", f.controlPoints, 5, 36, 53}};
}

void redraw_statistics(Program& program) {
  if (program.buffers.panelUnseen) return;
  uint32_t* block = program.buffers.panel.data() + size_t(program.layout.statisticsRow) * kPanelWidth;
  std::fill(block, block + size_t(kStatisticsBlockRows) * kPanelWidth, 0u);
  const Font font = panel_font(program.table);
  for (const StatisticsPair& p : statistics_pairs(program)) {
    char digits[16];
    integer_to_text(p.value, digits);
    draw_text(block, kPanelWidth, p.x, p.labelY, p.label, font);
    draw_text(block, kPanelWidth, p.x, p.valueY, digits, font);
  }
}

}  // namespace tv
