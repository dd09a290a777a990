// Cracks at T-junctions and face clipping.
#pragma once
#include <cstdint>

#include "core/program.h"

namespace tv {

// Closes the cracks where a vertex lies on another face's edge. Needs current edges and no
// unused vertices. Returns the number of faces added.
uint32_t remove_cracks(Program& program);
// Splits the faces that other faces pierce.
void clip_faces(Program& program);

}  // namespace tv
