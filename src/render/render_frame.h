// The renderer's per-frame entry: draws the mesh store with the current settings into the
// render view, the depth buffer and the pick buffer.
#pragma once
#include <cstdint>

#include "ui/program.h"
#include "render/frame_settings.h"

namespace tv {

// With `settings`; true when it baked "Submit obj" (settings.submit with a mesh to bake), whose
// option the caller then switches off: the button is momentary.
bool render_frame(Program& program, const FrameSettings& settings);
// With the settings resolved from the program's command table, switching "Submit obj" off
// once it is baked.
void render_frame(Program& program);

// Maps screen vertex `index` of `screen` back to object space into object[index]: the inverse
// of the view matrix applied to (x - viewHalfWidth, y - viewHalfHeight, z).
void unproject_vertex(const Program& program, uint32_t index, const Vec3* screen, Vec3* object);

// Parts of the frame, exposed for the mesh operations and tests that need them alone.
// Colour (unless "mot. blur" is on), the shadow mask and the buffers the draw model's row clears
// (depth in its format, nearest depth, fragment counts).
void clear_frame_buffers(Program& program, const FrameSettings& settings);
// Rotation and view matrices, then screen vertices and view normals on two threads.
void transform_frame_geometry(Program& program);

}  // namespace tv
