// Redraw panel, the pressed frame, copying the panel, and the message strip.
#include "ui/panel.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace tv {

Font panel_font(const CommandTable& table) { return table.compacted() ? Font::Compact : Font::Normal; }

// Copies whatever the bitmap holds, so drawing must be finished first. The panel sits directly
// right of the view, hence viewWidth as the window x.
void copy_panel(Program& program) {
  if (!program.platform) return;
  program.platform->copy_bitmap(program.buffers.panel.data(), kPanelWidth, kPanelWidth, program.layout.panelRows(),
                                program.layout.viewWidth, 0);
}

void redraw_panel(Program& program, bool clear) {
  // An unseen panel is neither drawn nor copied.
  if (program.buffers.panelUnseen) return;
  uint32_t* panel = program.buffers.panel.data();
  // Only the button rows are blanked; the rows of the bitmap below them keep their pixels.
  if (clear) std::fill(panel, panel + size_t(kPanelWidth) * kPanelButtonRows, 0u);
  const Font font = panel_font(program.table);
  const PackedPoint limit{int16_t(kPanelWidth), int16_t(kPanelButtonRows)};
  for (const Button& b : program.table.buttons) {
    const PackedPoint a{int16_t(b.left), int16_t(b.top)};
    draw_outline(panel, kPanelWidth, kPanelGreen, a, {int16_t(b.right), int16_t(b.bottom)}, limit);
    draw_text(panel, kPanelWidth, b.left + 3, b.top, b.label, font);
    // Momentary buttons have no lasting option to show, so they get only their label.
    if (b.optionNames && b.optionCount != kMomentary) {
      char name[6] = {};
      const std::string_view n = b.current_name();
      // The zeroed buffer supplies the terminator that the string_view does not promise.
      std::memcpy(name, n.data(), n.size());
      draw_text(panel, kPanelWidth, b.left + 93, b.top, name, font);
    }
  }
  copy_panel(program);
}

// The frame lies 2 pixels inside the button's outline. Passing false to the redraw keeps it in the
// bitmap while the panel is copied to the window; a later redraw with clearing removes it.
void draw_pressed_frame(Program& program, const Button& b) {
  if (program.buffers.panelUnseen) return;
  draw_outline(program.buffers.panel.data(), kPanelWidth, kPanelGreen, {int16_t(b.left + 2), int16_t(b.top + 2)},
               {int16_t(b.right - 2), int16_t(b.bottom - 2)}, {int16_t(kPanelWidth), int16_t(kPanelButtonRows)});
  redraw_panel(program, false);
}

void show_message(Program& program, const char* text) {
  std::vector<uint32_t>& strip = program.buffers.messageStrip;
  std::fill(strip.begin(), strip.end(), 0u);
  // The strip has no clipping of its own: keep the text inside its 500 pixels.
  constexpr size_t kMaxChars = (kStripWidth - 5) / 8;
  // With a strip of 500 pixels, (500 - 5) / 8 gives 61 characters. The extra zeroed element ends
  // the text even when strncpy fills all 61 without writing a terminator.
  char line[kMaxChars + 1] = {};
  std::strncpy(line, text, kMaxChars);
  draw_text(strip.data(), kStripWidth, 5, 5, line, panel_font(program.table));
  if (program.platform) program.platform->copy_bitmap(strip.data(), kStripWidth, kStripWidth, kStripHeight, 1, 1);
}

}  // namespace tv
