// Overlays drawn over the frame: motion blur, markers, control net, edge and inside-vertex
// marks, chunk markers and the target area.
#include "render/overlays.h"

namespace tv {

// Does nothing yet: the previous image is left as it is.
void draw_motion_blur(Program&) {}

// Does nothing yet: no marker is drawn.
void draw_edit_markers(Program&) {}

// Does nothing yet: no marker is drawn.
void draw_marker(Program&, const Vec3&, uint32_t, int32_t) {}

// Does nothing yet: no marker is drawn.
void draw_point_markers(Program&, const Vec3*, uint32_t) {}

// Does nothing yet: no net is drawn.
void draw_control_net(Program&, const FrameSettings&) {}

// Does nothing yet: no edge is marked.
void draw_edge_marks(Program&, const FrameSettings&) {}

// Does nothing yet: no chunk marker is drawn.
void draw_chunk_markers(Program&) {}

// Does nothing yet: no vertex is marked.
void draw_inside_vertex_marks(Program&) {}

// Does nothing yet: neither the rectangle nor its handles are drawn.
void draw_target_area(Program&) {}

}  // namespace tv
