// Faces hidden inside the object: the many-view visibility sampler and its front-crop form.
#pragma once
#include "core/program.h"

namespace tv {

// Keeps only the faces that win a pixel in one of the sampler's views of `vertices`.
void remove_inside_faces(Program& program);
// The sampler's single form on the fitted `screenVertices`: keeps the faces seen from the front.
void crop_front_faces(Program& program);

}  // namespace tv
