// What the OFF, PLY and OBJ readers share: cutting a face into triangles.
#include <cmath>
#include <numbers>

#include "files/polygon_readers.h"

namespace tv::polygon_detail {
namespace {

Vec3 unit_towards(const Vec3& from, const Vec3& to) {
  Vec3 d{to.x - from.x, to.y - from.y, to.z - from.z};
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return {d.x / length, d.y / length, d.z / length};
}

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

bool add_face(const uint32_t* index, const Vec3* points, uint32_t n, std::vector<Face>& triangles) {
  if (n == 3) {
    triangles.push_back({index[0], index[1], index[2]});
    return true;
  }
  if (n != 4) return true;  // points and lines
  // A quad is cut from the first corner whose angle is wider than a half turn (the two angles
  // beside the diagonal from it add up past pi), so that both halves lie inside a concave quad.
  uint32_t start = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const Vec3& v = points[i];
    const Vec3 left = unit_towards(v, points[(i + 3) % 4]);
    const Vec3 diagonal = unit_towards(v, points[(i + 2) % 4]);
    const Vec3 right = unit_towards(v, points[(i + 1) % 4]);
    const float angle = std::acos(dot(left, diagonal)) + std::acos(dot(right, diagonal));
    // Near a half turn (three corners in line) or with two corners at one point, the side a
    // rounding falls on picks the diagonal: such a quad is left to the mesh library.
    if (!(std::fabs(angle - std::numbers::pi_v<float>) > 1e-3f)) return false;
    if (angle > std::numbers::pi_v<float>) {
      start = i;
      break;
    }
  }
  const uint32_t a = index[start], b = index[(start + 1) % 4], c = index[(start + 2) % 4], d = index[(start + 3) % 4];
  triangles.push_back({a, b, c});
  triangles.push_back({a, c, d});
  return true;
}

}  // namespace tv::polygon_detail
