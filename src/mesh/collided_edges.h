// Edges that pierce faces, vertices inside the object, and the clean-up around them.
#pragma once
#include <cstdint>

#include "core/program.h"

namespace tv {

// Edge pass in its detect form: sets the bits of `collidedEdges` (present, cleared, sized by
// the caller) and counts them in `collidedEdgeCount`.
void detect_collided_edges(Program& program);
// Edge pass in its smoothing form: moves the vertices of edges that pierce faces.
void smooth_inside_edges(Program& program);

struct InsideVertexSet {
  uint8_t* set = nullptr;  // a bit per vertex, from alloc_block; nullptr when none was made
  uint32_t count = 0;
};
// Marks the vertices lying inside the object.
InsideVertexSet mark_inside_vertices(Program& program);
// Removes the triangles that the collided-edge set and the inside-vertex set select.
void remove_triangles_at_inside_vertices(Program& program);

}  // namespace tv
