// The statistics block: its always-shown pairs and the pairs shown only with their data.
#include <gtest/gtest.h>

#include "core/draw.h"
#include "core/memory.h"
#include "ui/dispatch.h"
#include "ui/panel.h"
#include "ui/statistics.h"
#include "ui_fixture.h"

namespace tv::test {
namespace {

using Statistics = UiProgram;

// True when any pixel of the block's rectangle (block coordinates) is not black.
bool ink(const Program& p, int x, int y, int w, int h) {
  for (int r = y; r < y + h; ++r)
    for (int c = x; c < x + w; ++c)
      if (p.buffers.panel[size_t(p.layout.statisticsRow + r) * kPanelWidth + c] != 0) return true;
  return false;
}

// Places of the pairs (label and value rows together), normal font.
struct Place {
  int x, y;
};
constexpr Place kCollided{5, 104}, kChunks{200, 0}, kInside{200, 34}, kParticle{200, 68};
bool shown(const Program& p, Place at) { return ink(p, at.x, at.y, 190, 33); }

TEST_F(Statistics, ConditionalPairsShowOnlyWithTheirData) {
  struct Case {
    bool collided, chunkIds;
    uint32_t chunkCount;
    bool inside;
    int32_t particle;
  };
  for (Case c : {Case{false, false, 0, false, -1}, Case{true, true, 2, true, 0}, Case{false, true, 0, true, -1},
                 Case{false, false, 3, false, 12}}) {
    MeshStore& m = program.mesh;
    clear_result_sets(m);
    release_block(m.faceChunkIds);
    m.faceChunkIds = c.chunkIds ? alloc_array<uint16_t>(32) : nullptr;
    m.chunkCount = c.chunkCount;
    if (c.collided) m.collidedEdges = alloc_array<uint8_t>(64);
    if (c.inside) m.insideVertices = alloc_array<uint8_t>(64);
    m.editParticle = c.particle;
    // Leftovers of an earlier drawing must not survive a redraw.
    std::fill(program.buffers.panel.begin(), program.buffers.panel.end(), 0xFFFFFFu);
    redraw_statistics(program);
    EXPECT_TRUE(shown(program, {5, 2}) && shown(program, {5, 36}) && shown(program, {5, 70}));
    EXPECT_EQ(shown(program, kCollided), c.collided);
    EXPECT_EQ(shown(program, kChunks), c.chunkIds && c.chunkCount != 0);
    EXPECT_EQ(shown(program, kInside), c.inside);
    EXPECT_EQ(shown(program, kParticle), c.particle != -1);
    EXPECT_FALSE(ink(program, 0, 137, 400, 3));  // below the pairs
  }
}

TEST_F(Statistics, SwitchingCollidedEdgesOffRemovesTheirPair) {
  make_tetrahedron();
  for (bool on : {true, false}) {
    advance_option(program.table[Id::MarkCollidedEdges]);
    program.table.pendingId = uint16_t(Id::MarkCollidedEdges);
    dispatch(program);
    EXPECT_EQ(shown(program, kCollided), on);
  }
}

TEST_F(Statistics, CountsAreWrittenAsDecimalNumbers) {
  // The value row of the face count, against the same text drawn on its own: 40 is "40", not
  // its hexadecimal "28" nor the text of another count.
  constexpr int kTop = 53, kRows = 16, kLeft = 5, kWidth = 80;
  auto value_row = [&](uint32_t faces) {
    program.mesh.faceCount = faces;
    redraw_statistics(program);
    std::vector<uint32_t> row;
    for (int r = kTop; r < kTop + kRows; ++r)
      for (int c = kLeft; c < kLeft + kWidth; ++c)
        row.push_back(program.buffers.panel[size_t(program.layout.statisticsRow + r) * kPanelWidth + c]);
    return row;
  };
  auto text_row = [&](const char* text) {
    std::vector<uint32_t> bitmap(size_t(kPanelWidth) * kRows, 0u), row;
    draw_text(bitmap.data(), kPanelWidth, kLeft, 0, text, panel_font(program.table));
    for (int r = 0; r < kRows; ++r)
      for (int c = kLeft; c < kLeft + kWidth; ++c) row.push_back(bitmap[size_t(r) * kPanelWidth + c]);
    return row;
  };
  struct Case {
    uint32_t count;
    const char* text;
    const char* other;
  };
  for (const Case& c : {Case{4, "4", "40"}, Case{40, "40", "28"}, Case{1234567, "1234567", "12D687"}}) {
    SCOPED_TRACE(c.text);
    const std::vector<uint32_t> drawn = value_row(c.count);
    EXPECT_EQ(drawn, text_row(c.text));
    EXPECT_NE(drawn, text_row(c.other));
  }
}

}  // namespace
}  // namespace tv::test
