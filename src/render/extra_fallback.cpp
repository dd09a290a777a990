// Stand-ins for the transparency entry points until their own files are built;
// they draw nothing. Remove this file from core.cmake when extra.cmake lists the real ones.
#include "render/transparency.h"

namespace tv {

void run_transparency_prepass(Program&, int) {}
void run_quadrant_prepass(Program&, int, const SpanTarget&) {}
FloatSpan transparency_span(Program&, int, SpanTarget&) { return nullptr; }
void finish_transparency(Program&, int) {}

}  // namespace tv
