// Programs for tests and benchmarks, set up the way the start-up sequence sets one up, without
// a window or a platform.
#pragma once
#include <memory>

#include "ui/program.h"

namespace tv::support {

// The start-up's processor limits, layout and buffers for a screen of 1920 x 1080 (no
// platform: one processor), the sine table, and when `images` is set the start-up's images
// and lights (startup_images); the zoom is the start-up's, half the view's height.
// hasSse42: as the processor test would answer.
std::unique_ptr<Program> headless_program(bool hasSse42, bool images = true);

// A view of w x h pixels (no panel, no screen layout) with its buffers and the sine table, for
// renderer tests that pick their own view size.
void set_up_view(Program& program, int w, int h);

}  // namespace tv::support
