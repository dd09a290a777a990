// Collided edges, inside vertices and their clean-up (not built yet).
#include "mesh/collided_edges.h"

namespace tv {

// Does nothing yet: no edge is marked.
void detect_collided_edges(Program&) {}
// Does nothing yet: no vertex moves.
void smooth_inside_edges(Program&) {}
// Does nothing yet: no set is made.
InsideVertexSet mark_inside_vertices(Program&) { return {}; }
// Does nothing yet: no triangle is removed.
void remove_triangles_at_inside_vertices(Program&) {}

}  // namespace tv
