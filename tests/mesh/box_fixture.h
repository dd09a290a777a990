// Closed boxes for the repair tests: eight corners and twelve faces wound outwards.
#pragma once
#include <vector>

#include "core/math.h"
#include "core/types.h"

namespace tv::test {

// Appends the box [lo, hi] (12 faces, normals pointing out of the box).
inline void add_box(std::vector<Vec3>& v, std::vector<Face>& f, Vec3 lo, Vec3 hi) {
  const uint32_t b = uint32_t(v.size());
  for (uint32_t i = 0; i < 8; ++i) v.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
  const uint32_t quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  const Vec3 centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  for (const auto& q : quads)
    for (const Face& t : {Face{b + q[0], b + q[1], b + q[2]}, Face{b + q[0], b + q[2], b + q[3]}}) {
      Face x = t;
      const Vec3 n = vec3_cross(vec3_sub(v[x.b], v[x.a]), vec3_sub(v[x.c], v[x.a]));
      const Vec3 out = vec3_sub(v[x.a], centre);
      if (vec3_dot(n, out) < 0) std::swap(x.b, x.c);
      f.push_back(x);
    }
}

}  // namespace tv::test
