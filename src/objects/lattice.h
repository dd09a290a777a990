// The lattice deformation and the next-mesh editing that act on the projected object.
#pragma once
#include <cstdint>

#include "core/program.h"

namespace tv {

// Start-up: converts the lattice patch indices to 0-based and fits the lattice.
void prepare_lattice(Program& program);
// The lattice returns to its rest copy.
void reset_lattice(Program& program);
// Moves lattice point `index` to where its screen point was dragged.
void write_back_lattice_point(Program& program, uint16_t index);
// "DoDefNxNor": pushes the rest of the object along the next mesh's normals.
void deform_by_next_normals(Program& program);

}  // namespace tv
