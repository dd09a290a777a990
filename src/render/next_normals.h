// "DoDefNxNor": the rest of the object pushed along the surface normals of the next mesh where
// the two overlap on the screen.
#pragma once
#include <cstdint>

#include "render/frame_parts.h"

namespace tv {

// Works from the last frame's screen vertices and view vertex normals, and only when both
// next-mesh counts are set (neither 0 nor -1) and fit inside the store. The next mesh's faces
// are drawn into a 1000 x 1000 grid of nearest normals (x and y in zoom units mapped by 960 u +
// 480); every other vertex then moves by 33 * the "set ap tol" index (setApTol) times the normal
// of its cell, and comes back to object space enlarged by 960 / zoomScale (the refresh that
// follows fits the whole into the unit cube again). The next mesh's own vertices stay. After a
// failed allocation "Memory fail." is shown and the object is left unchanged. Returns true when
// the vertices were changed.
bool deform_by_next_normals(const FrameParts& frame, uint8_t setApTol);

}  // namespace tv
