// The renderer's per-frame entry: draws the mesh store with the current settings into the
// render view, the depth buffer and the pick buffer.
#pragma once
#include <cstdint>

#include "core/program.h"

namespace tv {

void render_frame(Program& program);

// Maps screen vertex `index` of `screen` back to object space into object[index]: the inverse
// of the view matrix applied to (x - viewHalfWidth, y - viewHalfHeight, z).
void unproject_vertex(const Program& program, uint32_t index, const Vec3* screen, Vec3* object);

// Steps of the frame, exposed for the mesh operations and tests that need them alone.
// Colour (unless "mot. blur" is on), depth in draw model dm's format, the shadow mask, and for
// dm >= 15 the nearest depth and the fragment counts.
void clear_frame_buffers(Program& program, int dm);
// Rotation and view matrices, then screen vertices and view normals on two threads.
void transform_frame_geometry(Program& program);

}  // namespace tv
