// The lattice and the next-mesh editing (not built yet).
#include "objects/lattice.h"

namespace tv {

// Does nothing yet: there is no lattice to prepare.
void prepare_lattice(Program&) {}
// Does nothing yet: there is no lattice to reset.
void reset_lattice(Program&) {}
// Does nothing yet: no lattice point moves.
void write_back_lattice_point(Program&, uint16_t) {}
// Does nothing yet: the vertices stay.
void deform_by_next_normals(Program&) {}

}  // namespace tv
