// Faces hidden inside the object (not built yet).
#include "mesh/inside_faces.h"

namespace tv {

// Does nothing yet: the mesh keeps all its faces.
void remove_inside_faces(Program&) {}
// Does nothing yet: the mesh keeps all its faces.
void crop_front_faces(Program&) {}

}  // namespace tv
