// Displacement by the texture image: one pass over the vertices.
#include "mesh/displacement.h"

#include <cstring>

#include "core/images.h"
#include "core/math.h"

namespace tv {

void make_displacement(MeshStore& m, const uint32_t* texture, uint32_t targetColour, uint32_t factor, bool facingOnly) {
  Reporter& reporter = *m.reporter;
  reporter.show_message("Making displacement ..");
  MessageGuard clear(reporter);
  if (!m.vertexNormals || !m.texelCoords || (facingOnly && !m.viewVertexNormals)) return;
  const float scale = rcp_estimate(float(factor));
  for (uint32_t i = 0; i < m.vertexCount; ++i) {
    const uint32_t u = uint16_t(m.texelCoords[i].u), v = uint16_t(m.texelCoords[i].v);
    // Texel coordinates may leave 0..511 (the mapping does not clamp them); the index wraps as
    // the renderer's does, so nothing outside the image is read.
    const uint32_t texel = texture[(u + 512 * v) & kTexelMask];
    if ((texel & 0xFFFFFF) == (targetColour & 0xFFFFFF)) continue;
    if (facingOnly) {
      uint32_t zBits;
      std::memcpy(&zBits, &m.viewVertexNormals[i].z, 4);
      if (!(zBits & 0x80000000u)) continue;  // the sign bit: turned away, or -0 counts as facing
    }
    const float amount = float((texel & 0xFF) + ((texel >> 8) & 0xFF) + ((texel >> 16) & 0xFF)) * scale;
    const Vec3& n = m.vertexNormals[i];
    Vec3& p = m.vertices[i];
    p = {p.x + n.x * amount, p.y + n.y * amount, p.z + n.z * amount};
  }
}

}  // namespace tv
