// Cracks at T-junctions and face clipping (not built yet).
#include "mesh/cracks.h"

namespace tv {

// Does nothing yet: no face is added.
uint32_t remove_cracks(Program&) { return 0; }
// Does nothing yet: no face is clipped.
void clip_faces(Program&) {}

}  // namespace tv
