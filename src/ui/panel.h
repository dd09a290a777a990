// The command panel bitmap: buttons with labels and current options, the pressed frame, and
// copying the panel to the window; and the one-line message strip.
#pragma once
#include "core/draw.h"
#include "ui/program.h"

namespace tv {

constexpr uint32_t kPanelGreen = 0x00FF00;
constexpr int kPanelButtonRows = 450;  // rows 0..449 hold the buttons

// Redraws every button (clearing rows 0..449 first when asked) and copies the panel.
void redraw_panel(Program& program, bool clear);
// The pressed frame of a button, then a redraw without clearing.
void draw_pressed_frame(Program& program, const Button& button);
// The panel bitmap at window (viewWidth, 0), 400 x min(990, viewHeight).
void copy_panel(Program& program);
// The font every text uses: Compact once the panel is compacted.
Font panel_font(const CommandTable& table);

// Clears the message strip to black, draws `text` at (5, 5) in the panel's font and copies the
// strip to the window at (1, 1). Texts longer than the strip's 61 characters are cut there.
void show_message(Program& program, const char* text);

}  // namespace tv
