// Overlays drawn over the frame: the motion-blur trail, the markers of the element being edited
// and of the pipe's points, the lattice's control net, the repair tools' edge and inside-vertex
// marks, the chunk markers and the target area.
#pragma once
#include <cstdint>

#include "render/frame_parts.h"
#include "render/frame_settings.h"

namespace tv {

// Blurs and fades the previous frame's image in place ("mot. blur" on, instead of the clear).
void draw_motion_blur(const FrameParts& frame);

// The markers of "edit mesh." (vert, face, edge), yellow, id = the element's number.
void draw_edit_markers(const FrameParts& frame, const FrameSettings& settings);

// A 6 x 6 marker of `colour` around the rounded point, writing `id` into the pick buffer.
void draw_marker(const FrameParts& frame, const Vec3& point, uint32_t colour, int32_t id);

// One yellow marker per point 0 .. lastIndex (inclusive), id = the point's number.
void draw_point_markers(const FrameParts& frame, const Vec3* points, uint32_t lastIndex);

// The lattice's control net and control-point markers ("FFD" not off).
void draw_control_net(const FrameParts& frame, const FrameSettings& settings);

// Single-use edges ("Dr.ValencE") and collided edges ("Ma Coll Ed") as green lines.
void draw_edge_marks(const FrameParts& frame, const FrameSettings& settings);

// One marker per face in its chunk's colour, id = chunk id ("Show chunk").
void draw_chunk_markers(const FrameParts& frame);
// A chunk's marker colour: seeded from the chunk id, so a chunk always gets the same colour.
// Leaves the generator's seed where the two draws left it.
uint32_t chunk_marker_colour(Random& random, uint16_t chunk);

// 3 x 3 marks on the inside vertices ("Mark in vr").
void draw_inside_vertex_marks(const FrameParts& frame);

// The target-area rectangle and its two corner handles ("set t.area").
void draw_target_area(const FrameParts& frame);

}  // namespace tv
