// Turning and moving the view with the mouse as mesh tools do: a right or middle drag in the
// view orbits the object whatever "rotary" says, the same with Shift pans, and a key frames the
// whole object. Ctrl with the right button, and any right drag while "Long pipe" is "edit",
// keep the right button's own work (the texture scroll, the pipe's turning); the middle button
// does nothing while the pipe editor shows.
#pragma once
#include "ui/program.h"
#include "platform/platform.h"

namespace tv {

// A right or middle press: starts an orbit or a pan and returns true, or returns false when the
// press is the right button's own.
bool start_navigation(Program& program, const Event& press);
// A move while an orbit or a pan runs: turns or moves the view and returns true; false when
// none runs.
bool navigate(Program& program, PackedPoint pointer);
// The release of a right or middle button: true when it ended an orbit or a pan.
bool end_navigation(Program& program);

// The whole object in the view with a margin, about the centre it turns about.
void handle_frame_object(Program& program);

}  // namespace tv
