// The statistics block: mesh counts and the results of the last repair commands, drawn into
// the panel bitmap (the next panel copy shows it).
#include "ui/statistics.h"

#include <algorithm>

#include "core/draw.h"
#include "core/number_text.h"
#include "ui/panel.h"

namespace tv {
namespace {

constexpr int kBlockHeight = 140;

void draw_pair(uint32_t* block, Font font, int x, int labelY, const char* label, int valueY, uint32_t value) {
  char digits[16];
  integer_to_text(value, digits);
  draw_text(block, kPanelWidth, x, labelY, label, font);
  draw_text(block, kPanelWidth, x, valueY, digits, font);
}

}  // namespace

void redraw_statistics(Program& program) {
  uint32_t* block = program.buffers.panel.data() + size_t(program.layout.statisticsRow) * kPanelWidth;
  std::fill(block, block + size_t(kBlockHeight) * kPanelWidth, 0u);
  const Font font = panel_font(program.table);
  const MeshStore& m = program.mesh;

  draw_pair(block, font, 5, 2, "Unique edges:", 19, m.edgeCount);
  draw_pair(block, font, 5, 36, "Faces:", 53, m.faceCount);
  draw_pair(block, font, 5, 70, "Vertices:", 87, m.vertexCount);
  if (m.collidedEdges) draw_pair(block, font, 5, 104, "Collided edges:", 121, m.collidedEdgeCount);
  // Each right-column pair keeps its own place whether or not the ones above it are shown.
  if (m.faceChunkIds && m.chunkCount != 0)
    draw_pair(block, font, 200, 0, "Separate chunks number:", 18, m.chunkCount);
  if (m.insideVertices) draw_pair(block, font, 200, 34, "Inside vertices number:", 51, m.insideVertexCount);
  if (m.editParticle != -1)
    draw_pair(block, font, 200, 68, "Current edition particle:", 85, uint32_t(m.editParticle));
}

}  // namespace tv
