// Straightforward versions of the view passes for the tests to compare against: each view
// clears its whole images, draws every face by stepping both edges row by row from the top
// corner, scans the whole image, and the inside-face pass goes through all 972 views of its
// four workers in turn.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/math.h"
#include "core/types.h"
#include "mesh/inside_faces.h"

namespace tv::test {

struct RefPoint {
  int32_t x, y;
  float z;
};

inline int32_t ref_round(float v) {
  // Ties to even in the default rounding mode; the tests' points stay well inside 16 bits.
  return int32_t(std::nearbyint(v));
}

// One face, walked as described: corners sorted by ascending row, the long edge from the top
// to the bottom corner, the short edge from the top to the middle corner and then from the
// middle to the bottom corner, x in 22.10 fixed point with steps from the reciprocal estimate,
// z per row likewise; rows y0 .. y2 - 1, each row's pixels from the left end up to the right
// end, clipped to columns 0 .. 999 with z moved to the clipped end.
template <class Pixel>
void ref_draw_face(RefPoint a, RefPoint b, RefPoint c, Pixel pixel) {
  RefPoint p[3] = {a, b, c};
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 2; ++i)
      if (p[i].y > p[i + 1].y) std::swap(p[i], p[i + 1]);
  if (p[0].y == p[2].y) return;
  auto step = [](const RefPoint& s, const RefPoint& e, int32_t& dx, float& dz) {
    const float r = rcp_estimate(float(e.y - s.y));
    dx = int32_t(std::nearbyint(float(e.x - s.x) * 1024.0f * r));
    dz = (e.z - s.z) * r;
  };
  int32_t lx = p[0].x * 1024, ldx, sx = p[0].x * 1024, sdx = 0;
  float lz = p[0].z, ldz, sz = p[0].z, sdz = 0;
  step(p[0], p[2], ldx, ldz);
  if (p[1].y > p[0].y) step(p[0], p[1], sdx, sdz);
  for (int32_t row = p[0].y; row < p[2].y; ++row) {
    if (row == p[1].y) {
      sx = p[1].x * 1024, sz = p[1].z;
      step(p[1], p[2], sdx, sdz);
    }
    if (row >= 0 && row < 1000) {
      int32_t x0 = lx >> 10, x1 = sx >> 10;
      float z0 = lz, z1 = sz;
      if (x0 > x1) std::swap(x0, x1), std::swap(z0, z1);
      if (x0 != x1 && x0 < 1000 && x1 > 0) {
        const float dz = (z1 - z0) * rcp_estimate(float(x1 - x0));
        const int32_t left = x0 < 0 ? 0 : x0, right = x1 > 1000 ? 1000 : x1;
        float z = z0 + dz * float(left - x0);
        for (int32_t x = left; x < right; ++x, z += dz) pixel(x, row, z);
      }
    }
    lx += ldx, lz += ldz, sx += sdx, sz += sdz;
  }
}

// One sampler view: the depth and face-id images after drawing every face.
struct RefImages {
  std::vector<float> depth = std::vector<float>(1000000);
  std::vector<int32_t> id = std::vector<int32_t>(1000000);
};
inline void ref_sampler_view(const std::vector<Vec3>& v, const std::vector<Face>& f, const Mat3& r, RefImages& img) {
  std::vector<RefPoint> p(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const Vec3 q = mat3_apply(r, v[i]);
    p[i] = {ref_round(q.x * 490 + 500), ref_round(q.y * 490 + 500), q.z * 490 + 500};
  }
  std::fill(img.depth.begin(), img.depth.end(), 60000.1f);
  std::fill(img.id.begin(), img.id.end(), -1);
  for (size_t k = 0; k < f.size(); ++k)
    ref_draw_face(p[f[k].a], p[f[k].b], p[f[k].c], [&](int32_t x, int32_t y, float z) {
      const size_t i = size_t(y) * 1000 + size_t(x);
      if (z < img.depth[i]) img.depth[i] = z, img.id[i] = int32_t(k);
    });
}

// The seen flags after `views`, every view drawn in list order.
inline std::vector<uint8_t> ref_seen(const std::vector<Vec3>& v, const std::vector<Face>& f,
                                     const std::vector<ViewAngles>& views, const SineTable& sine) {
  std::vector<uint8_t> seen(f.size());
  RefImages img;
  for (const ViewAngles& a : views) {
    ref_sampler_view(v, f, mat3_rotation_from_angles(sine, a.a2, a.a1, a.a0), img);
    for (int32_t id : img.id)
      if (uint32_t(id) < f.size()) seen[size_t(id)] = 1;
  }
  return seen;
}

// Orientation repair as described, on lists; returns the faces after it.
inline std::vector<Face> ref_orientation(const std::vector<Vec3>& v, std::vector<Face> f,
                                         const std::vector<Vec3>& normals, const SineTable& sine, uint8_t a, uint8_t b,
                                         uint8_t c) {
  const Mat3 r = mat3_rotation_from_angles(sine, a, b, c);
  Mat3 m = r;
  mat3_scale(m, 490);
  std::vector<RefPoint> p(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const Vec3 q = mat3_apply(m, v[i]);
    p[i] = {ref_round(q.x + 500), ref_round(q.y + 500), q.z + 500};
  }
  std::vector<float> depth(1000000);
  auto draw = [&](bool frontOnly) {
    std::fill(depth.begin(), depth.end(), 6000.1f);
    for (size_t k = 0; k < f.size(); ++k) {
      if (frontOnly && !(mat3_apply(r, normals[k]).z < 0)) continue;
      ref_draw_face(p[f[k].a], p[f[k].b], p[f[k].c], [&](int32_t x, int32_t y, float z) {
        float& d = depth[size_t(y) * 1000 + size_t(x)];
        if (z < d) d = z;
      });
    }
  };
  auto passes = [&](const Face& x) {
    const int32_t cx = (p[x.a].x + p[x.b].x + p[x.c].x) / 3, cy = (p[x.a].y + p[x.b].y + p[x.c].y) / 3;
    if (cx < 0 || cx >= 1000 || cy < 0 || cy >= 1000) return false;
    const float z = (p[x.a].z + p[x.b].z + p[x.c].z) * 0.333333f, d = depth[size_t(cy) * 1000 + size_t(cx)];
    return z - 1.3f < d && d <= z + 1.3f;
  };
  draw(false);
  std::vector<bool> first(f.size());
  for (size_t k = 0; k < f.size(); ++k) first[k] = passes(f[k]);
  draw(true);
  for (size_t k = 0; k < f.size(); ++k)
    if (first[k] && !passes(f[k])) std::swap(f[k].a, f[k].b);
  return f;
}

}  // namespace tv::test
