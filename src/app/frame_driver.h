// The frame driver: one frame into the render view, the rotation advanced, the view and the
// panel copied to the window, and the draw-model name in the message strip.
#pragma once
#include "ui/program.h"

namespace tv {

constexpr int kDrawModelNameCount = 23;
// The message-strip name of draw model `model` (0..22; 22 is the ray-cast frame).
const char* draw_model_name(int model);

// Advances the object's rotation by one frame ("rotary", "run / stop", a custom drag), apart so
// that tests can drive it.
void advance_rotation(Program& program);

// One frame. Its split work (the renderer's threads, the fills and copies) runs through
// parallel_for: on the worker pool in use (the main loop's), else on threads started per call.
void drive_frame(Program& program);

}  // namespace tv
