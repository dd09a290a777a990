// Orientation repair (not built yet).
#include "mesh/orientation.h"

namespace tv {

// Does nothing yet: no face is turned round.
void repair_orientation(Program&) {}

}  // namespace tv
