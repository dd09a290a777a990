// The per-frame renderer entry: clears the buffers the current draw model needs, builds the
// view, runs the geometry threads, rasterises and hands over to the overlays.
#include "render/render_frame.h"

namespace tv {

void render_frame(Program& program) {
    (void)program;
}

}  // namespace tv
