// The window procedure: size, paint, mouse buttons and moves, keys and destroy.
#pragma once
#include "ui/program.h"
#include "platform/platform.h"

namespace tv {

void window_procedure(Program& program, const Event& event);

}  // namespace tv
