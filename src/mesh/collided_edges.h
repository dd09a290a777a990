// Edges that pierce faces and the clean-up around them: the edge pass in its detect and smooth
// forms, and the removal of faces at inside vertices that touch no collided edge.
#pragma once
#include <cstdint>

#include "core/mesh_store.h"

namespace tv {

// Edge pass, detect form: sets bit e of `collidedEdges` for every edge e that passes through a
// face not holding either of its ends, and counts the set bits into `collidedEdgeCount`.
// `collidedEdges` must be present, cleared and edgeCount / 8 + 32 bytes long. Shows
// "Collided edges detecting ..". On "Memory fail." no bit is set and the count stays 0.
void detect_collided_edges(MeshStore& store);

// Edge pass, smooth form: for every edge that pierces a face, the end lying behind the first
// pierced face in face order is moved to 0.008889 behind it along the edge. All edges see the
// positions as they were before the pass; where several edges move one vertex, the last of
// them in edge order wins. Needs `faceNormals`. Shows "Smooth inside edges..". On "Memory
// fail." no vertex moves.
void smooth_inside_edges(MeshStore& store);

// For each inside vertex v (its bit in `insideVertices` clear), in ascending order: the faces
// holding v, in face order, become dead (all corners v) until the first of them that has a
// collided edge as a side. Then dead faces are removed. Needs both result sets and current
// edges; does nothing without them.
void remove_triangles_at_inside_vertices(MeshStore& store);

}  // namespace tv
