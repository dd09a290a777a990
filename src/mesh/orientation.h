// Orientation repair: turning round the faces that face away from a random view.
#pragma once
#include "core/program.h"

namespace tv {

void repair_orientation(Program& program);

}  // namespace tv
