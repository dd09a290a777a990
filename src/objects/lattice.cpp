// The lattice: its built-in points, the start-up preparation and the reset, the patch and
// volume evaluators, the per-frame deformation and the write-back of a dragged point.
#include "objects/lattice.h"

#include <pmmintrin.h>

#include "core/fit.h"

namespace tv {
namespace {

// The built-in points, in thirds.
constexpr std::array<Vec3, kLatticePoints> built_in_points() {
  std::array<Vec3, kLatticePoints> p{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      p[4 * r + c] = {float(2 * c - 3), -3.0f, float(3 - 2 * r)};
      p[16 + 4 * r + c] = {float(2 * c - 3), 3.0f, float(3 - 2 * r)};
    }
  for (int c = 0; c < 4; ++c) {
    const float x = float(2 * c - 3);
    p[32 + c] = {x, -1, 3};
    p[36 + c] = {x, 1, 3};
    p[40 + c] = {x, -1, -3};
    p[44 + c] = {x, 1, -3};
  }
  p[48] = {-3, -1, 1};
  p[49] = {-3, -1, -1};
  p[50] = {-3, 1, -1};
  p[51] = {-3, 1, 1};
  p[52] = {3, 1, 1};
  p[53] = {3, -1, -1};
  p[54] = {3, -1, 1};
  p[55] = {3, 1, -1};
  for (Vec3& v : p) v = {v.x / 3.0f, v.y / 3.0f, v.z / 3.0f};
  return p;
}
constexpr std::array<Vec3, kLatticePoints> kBuiltInPoints = built_in_points();

}  // namespace

void prepare_lattice(LatticeState& lattice) {
  LatticeState& l = lattice;
  if (l.prepared) return;  // the conversion must happen once
  for (LatticePatch& patch : l.patches)
    for (uint16_t& i : patch) i = uint16_t(i - 1);
  l.points = kBuiltInPoints;
  fit_to_unit_cube(l.points.data(), kLatticePoints, FitMode::Scale);
  for (Vec3& v : l.points) v = {v.x, -v.z, -v.y};
  l.rest = l.points;
  l.prepared = true;
}

void reset_lattice(LatticeState& lattice) { lattice.points = lattice.rest; }

namespace {

struct Weights {
  alignas(16) float b[4];
};
Weights bernstein(float t) {
  const float s = 1.0f - t;
  return {{s * s * s, 3.0f * t * s * s, 3.0f * t * t * s, t * t * t}};
}

float dot4(__m128 a, __m128 b) {
  const __m128 m = _mm_mul_ps(a, b);
  const __m128 h = _mm_hadd_ps(m, m);
  return _mm_cvtss_f32(_mm_hadd_ps(h, h));
}

// Row sums of one coordinate: sum over the rows r of rowWeight[r] * the four columns, leaving
// the column weights to the caller's final dot product.
Vec3 volume_with(const LatticeControls& c, const Weights& wu, const Weights& wv, const Weights& ww) {
  __m128 ax = _mm_setzero_ps(), ay = ax, az = ax;
  for (int k = 0; k < 4; ++k)
    for (int r = 0; r < 4; ++r) {
      const __m128 wkr = _mm_set1_ps(wv.b[3 - k] * wu.b[r]);
      const int i = 16 * k + 4 * r;
      ax = _mm_add_ps(ax, _mm_mul_ps(wkr, _mm_load_ps(c.x + i)));
      ay = _mm_add_ps(ay, _mm_mul_ps(wkr, _mm_load_ps(c.y + i)));
      az = _mm_add_ps(az, _mm_mul_ps(wkr, _mm_load_ps(c.z + i)));
    }
  const __m128 w = _mm_load_ps(ww.b);
  return {dot4(ax, w), dot4(ay, w), dot4(az, w)};
}

Vec3 patch_with(const LatticeControls& c, const Weights& wu, const Weights& wv) {
  __m128 ax = _mm_setzero_ps(), ay = ax;
  for (int r = 0; r < 4; ++r) {
    const __m128 wr = _mm_set1_ps(wv.b[r]);
    ax = _mm_add_ps(ax, _mm_mul_ps(wr, _mm_load_ps(c.x + 4 * r)));
    ay = _mm_add_ps(ay, _mm_mul_ps(wr, _mm_load_ps(c.y + 4 * r)));
  }
  const __m128 w = _mm_load_ps(wu.b);
  return {dot4(ax, w), dot4(ay, w), 0.0f};
}

}  // namespace

Vec3 patch_point(const LatticeControls& c, float u, float v) { return patch_with(c, bernstein(u), bernstein(v)); }

Vec3 volume_point(const LatticeControls& c, float u, float v, float w) {
  return volume_with(c, bernstein(u), bernstein(v), bernstein(w));
}

void apply_lattice(LatticeState& l, LatticeMode mode, const Mat3& rotation, Vec3* p, uint32_t n, float s,
                   const Vec3& o) {
  if (mode == LatticeMode::Off) return;
  l.scale = s;
  l.offset = o;
  const bool volume = mode == LatticeMode::Volume;
  if (volume) {
    transform_points(rotation, l.points.data(), l.screenPoints.data(), kLatticePoints);
    transform_points(rotation, l.rest.data(), l.restScreenPoints.data(), kLatticePoints);
  } else {
    l.screenPoints = l.points;
    l.restScreenPoints = l.rest;
  }
  for (int i = 0; i < kLatticePoints; ++i) {
    Vec3& a = l.screenPoints[i];
    Vec3& b = l.restScreenPoints[i];
    a = {a.x * s + o.x, a.y * s + o.y, a.z * s + o.z};
    b = {b.x * s + o.x, b.y * s + o.y, b.z * s + o.z};
  }

  // The volume's displacement is linear in its control points, so the live volume less the rest
  // volume is one volume over the differences: exactly zero while the lattice is at rest.
  LatticeControls c;
  const int patches = volume ? kLatticePatches : 1;
  for (int k = 0; k < patches; ++k)
    for (int j = 0; j < 16; ++j) {
      const uint16_t id = l.patches[k][j];
      const Vec3& a = l.screenPoints[id];
      const Vec3& b = l.restScreenPoints[id];
      const int i = 16 * k + j;
      if (volume) {
        c.x[i] = a.x - b.x, c.y[i] = a.y - b.y, c.z[i] = a.z - b.z;
      } else {
        c.x[i] = a.x, c.y[i] = a.y, c.z[i] = a.z;
      }
    }

  const float e = rcp_estimate(2.0f);
  for (uint32_t i = 0; i < n; ++i) {
    Vec3& q = p[i];
    const float u = q.x / s * e + e, v = q.y / s * e + e;
    if (volume) {
      const float w = q.z / s * e + e;
      const Vec3 d = volume_with(c, bernstein(u), bernstein(v), bernstein(w));
      q = {q.x + d.x + o.x, q.y + d.y + o.y, q.z + d.z + o.z};
    } else {
      // The patch carries the offset in x and y; the depth gets it back here, so that a
      // centred part returns to its own depth (o.z is 0 for the whole object).
      const Vec3 r = patch_with(c, bernstein(u), bernstein(v));
      q = {r.x, r.y, q.z + o.z};
    }
  }
}

void write_back_lattice_point(LatticeState& lattice, LatticeMode mode, const Layout& layout, const ViewState& view,
                              uint16_t index) {
  // With "FFD" off no lattice is placed, and its screen points are stale.
  if (mode == LatticeMode::Off || index >= kLatticePoints) return;
  LatticeState& l = lattice;
  const Vec3& s = l.screenPoints[index];
  const Vec3 centred = {s.x - float(layout.viewHalfWidth), s.y - float(layout.viewHalfHeight), s.z};
  if (mode == LatticeMode::Patch) {
    const float r = rcp_estimate(l.scale);
    l.points[index] = {(centred.x - l.offset.x) * r, (centred.y - l.offset.y) * r, (centred.z - l.offset.z) * r};
  } else {
    l.points[index] = mat3_apply(mat3_inverse(view.viewMatrix), centred);
  }
}

}  // namespace tv
