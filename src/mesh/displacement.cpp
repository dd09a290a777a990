// Displacement and triangulation (not built yet).
#include "mesh/displacement.h"

namespace tv {

// Does nothing yet: the vertices stay.
void make_displacement(Program&) {}
// Does nothing yet: delivers no arrays, so the command changes nothing.
TriangulatedMesh triangulate(Program&, TriangulationForm) { return {}; }

}  // namespace tv
