// The four edge walkers (flat, float, colour, texture) and the vertex rounding they start from;
// the walk itself is the template of render/walk.h.
#include "render/walk.h"

namespace tv {

using namespace walk_detail;

void make_int_vertices(const Vec3* screen, IntVertex* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = {round_saturate16(screen[i].x), round_saturate16(screen[i].y)};
}

void walk_flat(const IntVertex v[3], const float z[3], const SpanTarget& t, FlatSpan span) {
  walk<FlatPolicy>(v, z, t, span);
}
void walk_float(const IntVertex v[3], const FloatVertexValues val[3], const SpanTarget& t, FloatSpan span) {
  walk<FloatPolicy>(v, val, t, span);
}
void walk_colour(const IntVertex v[3], const ColourVertexValues val[3], const SpanTarget& t, ColourSpan span) {
  walk<ColourPolicy>(v, val, t, span);
}
void walk_texture(const IntVertex v[3], const TextureVertexValues val[3], const SpanTarget& t,
                  TextureSpan span) {
  walk<TexturePolicy>(v, val, t, span);
}

}  // namespace tv
