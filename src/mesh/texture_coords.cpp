// Texture coordinates for the planar and spherical mappings.
#include "mesh/texture_coords.h"

#include <cmath>

#include "core/parallel.h"

namespace tv {

void compute_texture_coordinates(MeshStore& s, const TextureMapping& m) {
  if (!s.texCoords || !s.texelCoords || !s.vertices) return;
  const float k = 0.5f * m.scale;
  constexpr float kTwoPi = 6.28318530717958647692f, kPi = 3.14159265358979323846f;
  // Rounded to the nearest texel; non-numbers and far-away values saturate to the i16 range.
  auto texel = [](float f) -> int16_t {
    if (!(f == f)) return 0;
    const float r = std::nearbyint(f);
    return int16_t(r > 32767.f ? 32767 : r < -32768.f ? -32768 : r);
  };
  auto vertex = [&](uint32_t i) {
    const Vec3 p = s.vertices[i];
    TexPair t;
    switch (m.kind) {
      case 0: t = {p.x * k + 256, p.y * k + 256}; break;
      case 1: t = {p.y * k + 256, p.z * k + 256}; break;
      case 2: t = {p.z * k + 256, p.y * k + 256}; break;
      default:
        t = {256 + 256 * std::atan2(p.x, p.z) / kTwoPi,
             256 + 256 * std::atan2(p.y, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z)) / kPi};
        break;
    }
    s.texCoords[i] = t;
    s.texelCoords[i] = {texel(t.u), texel(t.v)};
  };
  // Each vertex's coordinates depend on its position alone.
  const uint32_t parts = mesh_parts(s.faceCount);
  parallel_for(parts, [&](uint32_t part) {
    const Slice r = part_slice(parts, s.vertexCount, part);
    for (uint32_t i = r.begin; i < r.end; ++i) vertex(i);
  });
}

}  // namespace tv
