// The renderer's per-frame entry: draws the mesh store with the current settings into the
// render view, the depth buffer and the pick buffer.
#pragma once
#include <cstdint>

#include "objects/next_mesh.h"
#include "render/frame_parts.h"
#include "render/frame_settings.h"

namespace tv {

// With `settings`; true when it baked "Submit obj" (settings.submit with a mesh to bake), whose
// option the caller then switches off: the button is momentary.
bool render_frame(const FrameParts& frame, const FrameSettings& settings);

// Maps screen vertex `index` of `screen` back to object space into object[index]: the inverse
// of the view matrix applied to (x - viewHalfWidth, y - viewHalfHeight, z).
void unproject_vertex(const Layout& layout, const ViewState& view, uint32_t index, const Vec3* screen, Vec3* object);

// Parts of the frame, exposed for the mesh operations and tests that need them alone.
// Colour (unless "mot. blur" is on), the shadow mask and the buffers the draw model's row clears
// (depth in its format, nearest depth, fragment counts). In a whole frame, weighted
// transparency's four depth layers are cleared by each part before its pre-pass instead, on all
// the quadrant workers and just before the pre-pass reads them.
void clear_frame_buffers(const FrameParts& frame, const FrameSettings& settings);
// Rotation and view matrices, then screen vertices and view normals on two threads, with the
// screen edits of `modes`.
void transform_frame_geometry(const FrameParts& frame, const EditModes& modes);

}  // namespace tv
