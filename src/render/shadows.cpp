// Shadows: the shadow plane and the projected shadow of each rasteriser region.
#include "render/shadows.h"

#include <algorithm>

#include "core/math.h"
#include "render/span_util.h"
#include "render/walk.h"

namespace tv {

void normalize_shadow_plane(Lights& lights) {
  float* p = lights.shadowPlane;
  const float s = rsqrt_estimate(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  p[0] *= s;
  p[1] *= s;
  p[2] *= s;
}

namespace {

// Subtracts 0x44 from blue, green and red (saturating at 0) of every pixel of the span whose
// mask byte is still 0, and marks it.
void shadow_span(const SpanTarget& t, int32_t row, const FlatEnd& ea, const FlatEnd& eb) {
  const FlatEnd *a = &ea, *b = &eb;
  SpanRange s;
  if (!span_setup(t.region, row, a, b, s)) return;
  uint32_t* px = t.view + size_t(row) * t.stride;
  uint8_t* mask = t.shadowMask + size_t(row) * t.stride;
  for (int32_t x = s.left; x < s.right; ++x) {
    if (mask[x]) continue;
    mask[x] = 1;
    const uint32_t p = px[x];
    uint32_t out = p & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = (p >> (8 * c)) & 0xFF;
      out |= (v > 0x44 ? v - 0x44 : 0) << (8 * c);
    }
    px[x] = out;
  }
}

// v projected from the spot light L onto the plane P = (a, b, c, 0): with d = (v - L) scaled by
// the reciprocal square root estimate of its squared length and s = P.d, v' = s v + (P.v) d
// (an affine map built per vertex, with no division by a homogeneous coordinate).
inline Vec3 project(const Vec3& v, const float L[4], const float P[4]) {
  float dx = v.x - L[0], dy = v.y - L[1], dz = v.z - L[2];
  const float r = rsqrt_estimate(dx * dx + dy * dy + dz * dz);
  dx *= r, dy *= r, dz *= r;
  const float s = P[0] * dx + P[1] * dy + P[2] * dz;
  const float pv = P[0] * v.x + P[1] * v.y + P[2] * v.z;
  return {s * v.x + pv * dx, s * v.y + pv * dy, s * v.z + pv * dz};
}

}  // namespace

void draw_projected_shadow(const FrameParts& p, Region owner, Region part) {
  const MeshStore& m = p.mesh;
  if (!m.screenVertices || !m.faces || !p.buffers.renderView || !p.buffers.shadowMask) return;
  part.top = std::max(part.top, owner.top), part.bottom = std::min(part.bottom, owner.bottom);
  part.left = std::max(part.left, owner.left), part.right = std::min(part.right, owner.right);
  if (part.top >= part.bottom || part.left >= part.right) return;
  SpanTarget t;
  t.region = part;
  t.stride = p.layout.viewWidth;
  t.view = p.buffers.renderView;
  t.shadowMask = p.buffers.shadowMask;
  const float* L = p.lights.positions[0].v;
  const float* P = p.lights.shadowPlane;
  const float z[3] = {0.f, 0.f, 0.f};
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    const Face& face = m.faces[f];
    if (face.a >= m.vertexCount || face.b >= m.vertexCount || face.c >= m.vertexCount) continue;
    IntVertex iv[3];
    bool inColumns = false, inRows = false;
    for (int k = 0; k < 3; ++k) {
      const Vec3 v = project(m.screenVertices[face[k]], L, P);
      iv[k] = {round_saturate16(v.x), round_saturate16(v.y)};
      inColumns |= owner.left < iv[k].x && iv[k].x <= owner.right;
      inRows |= owner.top < iv[k].y && iv[k].y <= owner.bottom;
    }
    // The owner's cheap reject, decided on the owner's bounds so that every part of it agrees.
    if (!inColumns && !inRows) continue;
    walk_detail::walk<walk_detail::FlatPolicy>(iv, z, t, shadow_span);
  }
}

}  // namespace tv
