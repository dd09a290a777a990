// The ray-cast shadow image:
//   - the padding that keeps the hierarchy's answers those of testing every face (the bound of
//     the ray/triangle test's rounding and estimate errors);
//   - the build, once per ray-cast frame: paddings on the parallel runner's four threads, then
//     the face hierarchy of mesh/face_bvh.h over the padded boxes; faces that need a large
//     padding for a light, and those that no padding holds, under trees of their own for that
//     light;
//   - the any-hit search, nearest children first, the last blocker tried first, for the rays
//     of up to four pixels to one light at once;
//   - the ray-cast span and the frame's hooks.
#include "render/ray_cast.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/memory.h"
#include "core/parallel.h"
#include "render/frame_parts.h"
#include "render/float_span_inline.h"
#include "render/span_util.h"

namespace tv {
namespace {

struct D3 {
  double x, y, z;
};
inline D3 d3(const Vec3& v) { return {v.x, v.y, v.z}; }
inline D3 sub(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 cross(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double len(const D3& a) { return std::sqrt(dot(a, a)); }
inline Vec3 fsub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

// Why the padding is enough.
//
// The test sees the ray from O along D and the triangle through c0 with edges e1, e2, s = O - c0,
// all rounded to float; O' = c0 + s is the origin it works from. With m = e2 x e1, a = e2 x s and
// q = s x e1 it computes det = D.m + e_d, the numerators D.a + e_u and D.q + e_v, and
// s.(e1 x e2) + e_t, where s.(e1 x e2) = +-|m| h (h: the distance from O' to the face's plane).
// Each is a cross product then a dot product of float vectors: the cross product's components
// err by at most 2^-23 (|a_j b_k| + |a_k b_j|), 2 sqrt(3) 2^-24 |a| |b| as a vector, and the dot
// product adds 3 * 2^-24 of its terms' magnitudes, so |e| <= 6.5 * 2^-24 |first| |second|
// (|third|), or 0.41 * 2^-20; we take 0.6 * 2^-20. inv = rcp(det)
// carries a relative error up to 1.5 * 2^-12, the products with it one more rounding:
// eps = 3.7e-4.
//
// 1. A hit gives u' = u / (1 + eps'), v' = v / (1 + eps') with u', v' >= -tau0 and
//    u' + v' <= 1 + tau0, tau0 = 4.7e-4 (the tolerances, widened by eps and the rounded sum).
// 2. Let X be where the line meets the plane, at distance lam from O', and u*, v* its exact
//    barycentric values. From the computed u: u* = u' (1 + e_d / D.m) - e_u / D.m, and
//    |D.m| = |D| |m| h / lam, so |u* - u'| <= A_u lam with A_u = (1.0006 e_d + e_u) / (|m| h),
//    likewise for v. X lies within |u* - u'| |e1| + |v* - v'| |e2| <= B lam of the point of
//    (u', v'), B = A_u |e1| + A_v |e2|, which lies within 3 tau0 L of the triangle (L: the
//    longest edge); hence lam <= lamT + 3 tau0 L + B lam, and while B < 1/2 that bounds lam by
//    Lam, and X's distance to the triangle by `lateral`.
//    D.m cannot be 0 (X at infinity) for a ray no longer than maxRay: the computed t <= t_max
//    needs |det| >= (|m| h - e_t)(1 - eps) / t_max, which is more than 2 e_d.
// 3. The computed t = t_X (1 + e_t / (|m| h))(1 + eps) / (1 + e_d / D.m), t_X the parameter of X;
//    so t > 0 puts X in front of O, and t <= t_max gives t_X <= t_max / (1 - eps) (1 + K). The
//    search stretches every segment to t_max / (1 - eps) (kShadowSegmentStretch), which leaves
//    its end at most K Lam before X.
// A box around the triangle grown by lateral + K Lam (and a little for the rounding of O - c0, of
// the edges and of the box test itself) therefore meets every stretched segment the test reports
// as a hit. Where the bounds fail (a degenerate face, a light in or almost in the face's plane, a
// face too edge-on for the ray lengths of the frame) no padding is given and the face is tested
// for every ray.
namespace {

// What the padding takes from the face alone, the same for every light.
struct PaddedFace {
  Vec3 c0f;
  D3 c[3], e1, e2, m;
  double M, L1, L2, L, eD;
  bool bounded;  // false: the face is degenerate, no light gives it a padding
};

constexpr double kRoundingBound = 0.6 / 1048576.0;  // 0.6 * 2^-20
constexpr double kDirMax = 1.001, kDirMin = 0.999;   // |D|: the direction is scaled by an estimate

PaddedFace padded_face(const Vec3& c0f, const Vec3& c1f, const Vec3& c2f) {
  PaddedFace f;
  f.c0f = c0f;
  f.e1 = d3(fsub(c1f, c0f)), f.e2 = d3(fsub(c2f, c0f));
  f.c[0] = d3(c0f), f.c[1] = d3(c1f), f.c[2] = d3(c2f);
  f.m = cross(f.e2, f.e1);
  f.M = len(f.m);
  f.bounded = f.M > 0.0 && std::isfinite(f.M);
  f.L1 = len(f.e1), f.L2 = len(f.e2);
  f.L = std::max({f.L1, f.L2, len(sub(f.e2, f.e1))});
  f.eD = kRoundingBound * f.L1 * f.L2 * kDirMax;
  return f;
}

// The same in floats for the single-precision padding: the corners, the edges, their cross
// product m with the sum of its terms' magnitudes per component, and the lengths and eD raised
// to bounds of the double's.
struct FloatFace {
  Vec3 c[3], e1, e2, m, mTerms;
  float L1, L2, L, eD;
};

// A sum of three squares and its root err by at most 5 u; raised by 2^-21, the length is not
// below the exact one.
inline float length_up(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z) * (1 + 0x1p-21f); }

FloatFace float_face(const Vec3& c0, const Vec3& c1, const Vec3& c2) {
  FloatFace f;
  f.c[0] = c0, f.c[1] = c1, f.c[2] = c2;
  const Vec3 &a = f.e2 = fsub(c2, c0), &b = f.e1 = fsub(c1, c0);
  f.m = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  f.mTerms = {std::fabs(a.y * b.z) + std::fabs(a.z * b.y), std::fabs(a.z * b.x) + std::fabs(a.x * b.z),
              std::fabs(a.x * b.y) + std::fabs(a.y * b.x)};
  f.L1 = length_up(b.x, b.y, b.z), f.L2 = length_up(a.x, a.y, a.z);
  // e2 - e1 rounded errs by u per component more than the double's.
  f.L = std::max({f.L1, f.L2, length_up(a.x - b.x, a.y - b.y, a.z - b.z) * (1 + 0x1p-22f)});
  f.eD = float(kRoundingBound) * f.L1 * f.L2 * float(kDirMax) * (1 + 0x1p-20f);
  return f;
}

// The padding of light_padding below in single precision, or -1 when any of its conditions is
// not met with room to spare (the caller then works it out in double precision).
//
// Why it is never below the double one. u = 2^-24, the float rounding; g = 1 + 2^-12.
// - The inputs are bounds of the double's: L1, L2, L and eD are raised (above). s is the
//   same float vector. |s.m| is bounded from below: the float cross product errs by at most
//   2.01 u times the magnitudes of its terms per component (mTerms), the dot product by 3.01 u
//   of its terms, so the float s.m lies within 5.1 u T of the exact one, T = sum |s_j| mTerms_j;
//   the double's Mh = M h is the exact |s.m| within 2^-50 T, and |s.m| - 8 u T, rounded, lies
//   below it. S and the distances to the corners are raised as the lengths are. The double takes the corners less the
//   origin c0 + s exactly, the float (c1 - c0) - s, whose c1 - c0 was rounded by at most u L:
//   lamT takes 2^-22 L more. The double's origin c0 + s lies within u |s| of the light, so
//   reach takes 2^-22 S more than the light's and c0's largest coordinate.
// - The padding grows with lamT, S, L, L1, L2, eD, reach and the constants, and falls with Mh
//   (B, Lam, lateral, rhoD, rhoT and K each do so; K is written (rhoD + rhoT) / (1 - rhoT), the
//   same number as (1 + rhoD) / (1 - rhoT) - 1 without the cancellation). At these bounds it is
//   therefore at least the double's exact value; the double's own rounding is below 2^-48 of it.
// - Each float operation on these non-negative numbers errs by at most u of its result; the
//   differences 1 - B and 1 - rhoT (B, rhoT < 1/2) pass on at most the relative error of B or
//   rhoT plus u. Under 40 operations lead to the padding, so its float value lies within 80 u
//   (< 2^-17) of the exact value at the bounds, and times g it is above it.
// - The conditions are tested with g on the failing side, so a float pass means the exact values
//   at the bounds pass and hence the double's do: the face gets a padding whenever the float
//   says so, never one where the double gives none.
float light_padding_single(const FloatFace& f, const Vec3& light, float maxRay) {
  constexpr float u = 0x1p-24f, g = 1 + 0x1p-12f;
  const Vec3 s = fsub(light, f.c[0]);
  const float dotSM = s.x * f.m.x + s.y * f.m.y + s.z * f.m.z;
  const float T = std::fabs(s.x) * f.mTerms.x + std::fabs(s.y) * f.mTerms.y + std::fabs(s.z) * f.mTerms.z;
  // A face almost edge-on to the light has s.m made mostly of rounding: left to the double.
  if (!(8 * u * T <= 0x1p-13f * std::fabs(dotSM)) || !(T < 3e38f)) return -1;
  const float Mh = std::fabs(dotSM) - 8 * u * T;
  if (!(Mh > 0)) return -1;
  const float S = length_up(s.x, s.y, s.z);
  const float L1 = f.L1, L2 = f.L2, L = f.L, eD = f.eD;
  const float lamT = std::max({S, length_up(f.e1.x - s.x, f.e1.y - s.y, f.e1.z - s.z),
                               length_up(f.e2.x - s.x, f.e2.y - s.y, f.e2.z - s.z)}) + 0x1p-22f * L;
  constexpr float k = float(kRoundingBound) * (1 + 0x1p-22f), dMax = 1.0011f, dMin = 0.9989f;
  constexpr double epsD = 3.7e-4;
  constexpr float eps = 3.71e-4f;
  constexpr float tau0 = float(std::max(1e-4 / (1 - epsD), 1.0001 * (1 + 2.4e-7) / (1 - epsD) - 1)) * (1 + 0x1p-22f);
  const float eU = k * S * L2 * dMax, eV = k * S * L1 * dMax, eT = k * S * L1 * L2;
  if (!((Mh - eT * g) * (1 - eps) > 2 * eD * maxRay * g)) return -1;
  const float B = ((1.0006f * eD + eU) * L1 + (1.0006f * eD + eV) * L2) / (dMin * Mh);
  if (!(B * g < 0.5f)) return -1;
  const float Lam = (lamT + 3 * tau0 * L) / (1 - B);
  const float lateral = 3 * tau0 * L + B * Lam;
  const float rhoD = eD * Lam / (dMin * Mh), rhoT = eT / Mh;
  if (!(rhoD * g < 0.5f) || !(rhoT * g < 0.5f)) return -1;
  const float K = (rhoD + rhoT) / (1 - rhoT);
  const float reach = std::max({std::fabs(light.x), std::fabs(light.y), std::fabs(light.z), std::fabs(f.c[0].x),
                                std::fabs(f.c[0].y), std::fabs(f.c[0].z)}) + 0x1p-22f * S;
  const float rounding = 2.4e-7f * (S + L) + 1e-5f * (Lam + reach) + 1e-2f;
  const float pad = (lateral + K * Lam * dMax + rounding) * g;
  return pad < 3e38f ? pad : -1;
}

double light_padding_double(const PaddedFace& f, const Vec3& light, double maxRay) {
  if (!f.bounded) return -1.0;
  const D3 s = d3(fsub(light, f.c0f));
  const D3 &c0 = f.c[0], o = {c0.x + s.x, c0.y + s.y, c0.z + s.z};  // the origin the test sees
  const double M = f.M, L1 = f.L1, L2 = f.L2, L = f.L, eD = f.eD;
  const double h = std::fabs(dot(s, f.m)) / M;
  if (!(h > 0.0) || !std::isfinite(h)) return -1.0;
  const double S = len(s);
  constexpr double k = kRoundingBound, dMax = kDirMax, dMin = kDirMin;
  const double eU = k * S * L2 * dMax, eV = k * S * L1 * dMax, eT = k * S * L1 * L2;
  constexpr double eps = 3.7e-4;
  const double tau0 = std::max(1e-4 / (1 - eps), 1.0001 * (1 + 2.4e-7) / (1 - eps) - 1);
  const double Mh = M * h;
  // Rays up to maxRay long cannot pass with det made of rounding alone.
  if (!((Mh - eT) * (1 - eps) > 2 * eD * maxRay)) return -1.0;
  double lamT = 0;
  for (const D3& v : f.c) lamT = std::max(lamT, len(sub(v, o)));
  const double B = ((1.0006 * eD + eU) * L1 + (1.0006 * eD + eV) * L2) / (dMin * Mh);
  if (!(B < 0.5)) return -1.0;
  const double Lam = (lamT + 3 * tau0 * L) / (1 - B);
  const double lateral = 3 * tau0 * L + B * Lam;
  const double rhoD = eD * Lam / (dMin * Mh), rhoT = eT / Mh;
  if (!(rhoD < 0.5) || !(rhoT < 0.5)) return -1.0;
  const double K = (1 + rhoD) / (1 - rhoT) - 1;
  const double reach = std::max({std::fabs(o.x), std::fabs(o.y), std::fabs(o.z), std::fabs(c0.x), std::fabs(c0.y),
                                 std::fabs(c0.z)});
  // The rounding of O - c0 and of the edges moves the ray and the triangle by at most 2^-23
  // of their lengths; the float box test errs by far less than 1e-5 of the distances.
  const double rounding = 2.4e-7 * (S + L) + 1e-5 * (Lam + reach) + 1e-2;
  const double pad = lateral + K * Lam * dMax + rounding;
  return std::isfinite(pad) ? pad : -1.0;
}

// The padding in single precision where its conditions hold with room, else in double.
double light_padding(const FloatFace& f, const Vec3& light, float maxRay) {
  const float pad = light_padding_single(f, light, maxRay);
  return pad >= 0 ? double(pad) : light_padding_double(padded_face(f.c[0], f.c[1], f.c[2]), light, maxRay);
}

}  // namespace

double shadow_box_padding(const Vec3& light, const Vec3& c0, const Vec3& c1, const Vec3& c2, float maxRay) {
  return light_padding(float_face(c0, c1, c2), light, maxRay);
}

double shadow_box_padding_double(const Vec3& light, const Vec3& c0, const Vec3& c1, const Vec3& c2, double maxRay) {
  return light_padding_double(padded_face(c0, c1, c2), light, maxRay);
}

namespace {

// Faces whose box would need more padding than this are tested for every ray instead.
constexpr double kMaxPadding = 64.0;
constexpr int kStackSize = 128;

inline bool finite3(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// std::nextafter(x, up ? +inf : -inf) without the library call: a float's bits count up with
// its magnitude.
inline float next_float(float x, bool up) {
  if (std::isnan(x) || x == (up ? INFINITY : -INFINITY)) return x;
  if (x == 0) return up ? std::numeric_limits<float>::denorm_min() : -std::numeric_limits<float>::denorm_min();
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits += (x > 0) == up ? 1u : ~0u;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// The face's box grown by pad, rounded outwards (a float nearest to lo - pad may lie above
// it); a negative pad gives the unbounded box, which every ray meets.
void padded_box(FaceBox& b, const Vec3 c[3], double pad) {
  if (pad < 0) {
    for (int a = 0; a < 3; ++a) b.lo[a] = -INFINITY, b.hi[a] = INFINITY;
    return;
  }
  const float lo[3] = {std::min({c[0].x, c[1].x, c[2].x}), std::min({c[0].y, c[1].y, c[2].y}),
                       std::min({c[0].z, c[1].z, c[2].z})};
  const float hi[3] = {std::max({c[0].x, c[1].x, c[2].x}), std::max({c[0].y, c[1].y, c[2].y}),
                       std::max({c[0].z, c[1].z, c[2].z})};
  for (int a = 0; a < 3; ++a) {
    b.lo[a] = next_float(float(double(lo[a]) - pad), false);
    b.hi[a] = next_float(float(double(hi[a]) + pad), true);
  }
}

void face_corners(const MeshStore& m, uint32_t f, Vec3 c[3]) {
  const Face& face = m.faces[f];
  c[0] = m.screenVertices[face.a], c[1] = m.screenVertices[face.b], c[2] = m.screenVertices[face.c];
}

}  // namespace

ShadowCaster::~ShadowCaster() { release(); }

KeptShadowCaster make_kept_shadow_caster() {
  return KeptShadowCaster(new ShadowCaster, [](ShadowCaster* caster) { delete caster; });
}

void ShadowCaster::release() {
  tree_.clear();
  for (FaceBvh& t : side_) t.clear();
  blocks_.release();
  searched_ = false;
}

uint32_t ShadowCaster::always_tested() const {
  uint32_t n = 0;
  for (const FaceBvh& t : side_) n += t.faceCount;
  return n;
}

bool ShadowCaster::build(const MeshStore& m, const Lights& lights, bool bruteForce) {
  searched_ = false;
  tree_.forget();
  for (FaceBvh& t : side_) t.forget();
  mesh_ = &m;
  maxRay_ = 0.0f;
  batchSize_ = m.faceCount < kParallelMeshFaces ? 4 : 1;
  everyRay_ = bruteForce;
  for (int k = 0; k < 3; ++k) {
    lights_[k] = {lights.positions[k].v[0], lights.positions[k].v[1], lights.positions[k].v[2]};
    for (int c = 0; c < 3; ++c) q1_[k][c] = lights.table[k].q1[c], q3_[k][c] = lights.table[k].q3[c];
  }
  if (bruteForce || m.faceCount == 0) return true;
  const uint32_t n = m.faceCount;
  constexpr int slot = BuildBlocks::kBuilderSlots;
  FaceBox* boxes = blocks_.array<FaceBox>(slot, n);
  uint32_t* list = blocks_.array<uint32_t>(slot + 1, 2 * size_t(n));
  // Bit k: not in the main tree for light k; bit 3: in the main tree. 0: never tested.
  uint8_t* kind = blocks_.array<uint8_t>(slot + 2, n);
  // Per light, a padding past the main tree's bound; < 0: none.
  float* ownPads = blocks_.array<float>(slot + 3, 3 * size_t(n));
  if (!boxes || !list || !kind || !ownPads) return false;

  // The longest ray of the frame: from a light to the far corner of the box of the screen
  // vertices (a pixel's point lies on a face, up to the rounding of its depth).
  float lo[3] = {3e38f, 3e38f, 3e38f}, hi[3] = {-3e38f, -3e38f, -3e38f};
  for (uint32_t i = 0; i < m.vertexCount; ++i) {
    const Vec3& v = m.screenVertices[i];
    if (!finite3(v)) continue;
    const float c[3] = {v.x, v.y, v.z};
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
  }
  double longest = 0;
  for (const Vec3& l : lights_) {
    const double dx = std::max(std::fabs(double(lo[0]) - l.x), std::fabs(double(hi[0]) - l.x));
    const double dy = std::max(std::fabs(double(lo[1]) - l.y), std::fabs(double(hi[1]) - l.y));
    const double dz = std::max(std::fabs(double(lo[2]) - l.z), std::fabs(double(hi[2]) - l.z));
    longest = std::max(longest, std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  maxRay_ = float(longest * 1.01 + 16.0);
  if (!std::isfinite(maxRay_)) return true;  // nothing to box: every ray tests every face

  // Boxes and their padding, a quarter of the faces per thread, each quarter's boxed faces
  // listed at its start in the faces' order.
  // Each quarter's faces that some light leaves out are listed likewise in the list's second
  // half.
  uint32_t held[4] = {}, sideHeld[4] = {};
  parallel_for(kRunnerParts,
      [&](uint32_t w) {
        const Slice sl = quarter_slice(n, w);
        uint32_t at = sl.begin, sideAt = n + sl.begin;
        for (uint32_t f = sl.begin; f < sl.end; ++f) {
          const Face& face = m.faces[f];
          kind[f] = 0;
          // Faces naming vertices past the count are never tested.
          if (face.a >= m.vertexCount || face.b >= m.vertexCount || face.c >= m.vertexCount) continue;
          Vec3 c[3];
          face_corners(m, f, c);
          double pad = 0;
          uint8_t bits = 0;
          const bool finite = finite3(c[0]) && finite3(c[1]) && finite3(c[2]);
          const FloatFace padded = float_face(c[0], c[1], c[2]);
          for (int k = 0; k < 3; ++k) {
            const double p = finite ? light_padding(padded, lights_[k], maxRay_) : -1.0;
            if (p < 0 || p > kMaxPadding) {
              bits |= uint8_t(1u << k);
              ownPads[size_t(k) * n + f] = float(p);
            } else {
              pad = std::max(pad, p);
            }
          }
          if (bits != 7) bits |= 8;
          kind[f] = bits;
          if (bits & 8) padded_box(boxes[f], c, pad), list[at++] = f;
          if (bits & 7) list[sideAt++] = f;
        }
        held[w & 3] = at - sl.begin, sideHeld[w & 3] = sideAt - n - sl.begin;
      });
  uint32_t boxed = held[0], sideCount = sideHeld[0];
  uint32_t* side = list + n;
  for (uint32_t w = 1; w < 4; ++w) {
    const uint32_t from = quarter_slice(n, w).begin;
    std::memmove(list + boxed, list + from, held[w] * sizeof(uint32_t));
    std::memmove(side + sideCount, side + from, sideHeld[w] * sizeof(uint32_t));
    boxed += held[w], sideCount += sideHeld[w];
  }
  if (!build_face_bvh(m.screenVertices, m.faces, list, boxed, boxes, tree_, &blocks_)) return false;
  // Light k's faces that only a large padding holds, and those that none holds, under one tree,
  // listed in the list's first half (the main tree's faces and the boxes are free again). The
  // large paddings were kept as floats: one float up is at least the padding worked out.
  uint32_t* own = list;
  for (int k = 0; k < 3; ++k) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < sideCount; ++i) {
      const uint32_t f = side[i];
      if (!(kind[f] & (1u << k))) continue;
      const float pad = ownPads[size_t(k) * n + f];
      Vec3 c[3];
      face_corners(m, f, c);
      padded_box(boxes[f], c, pad >= 0 ? double(next_float(pad, true)) : -1.0);
      own[count++] = f;
    }
    if (!build_face_bvh(m.screenVertices, m.faces, own, count, boxes, side_[k], &blocks_)) return false;
  }
  searched_ = true;
  return true;
}

bool ShadowCaster::blocked_brute(int k, const Vec3& dir, float tMax, uint32_t face) const {
  const MeshStore& m = *mesh_;
  const Vec3& o = lights_[k];
  for (uint32_t g = 0; g < m.faceCount; ++g) {
    if (g == face) continue;
    const Face& f = m.faces[g];
    if (f.a >= m.vertexCount || f.b >= m.vertexCount || f.c >= m.vertexCount) continue;
    if (ray_triangle_test(o, dir, m.screenVertices[f.a], m.screenVertices[f.b], m.screenVertices[f.c], true, tMax).hit)
      return true;
  }
  return false;
}

namespace {

// The reciprocal of a direction component, kept finite: a zero component would make 0 * inf
// in the slab test, while 1e30 still puts the slab's ends beyond any t_max unless the origin
// lies in the slab.
inline float finite_inverse(float d) {
  const float r = 1.0f / d;
  return std::fabs(r) < 1e30f ? r : std::copysign(1e30f, d);
}

// Inserts lane into inner[0, count), ordered by entry with the nearest last: the children go
// onto the stack farthest first, so that the nearest (the one nearest the light, whose blocker
// ends the search soonest) comes next.
inline void insert_by_entry(int* inner, int& count, int lane, const float* entry) {
  int at = count++;
  while (at > 0 && entry[inner[at - 1]] < entry[lane]) inner[at] = inner[at - 1], --at;
  inner[at] = lane;
}

// The lanes `met` of node w with their entry t in `entry`: leaves at once, to on_leaf(lane,
// leaf), which ends the visit by returning true (so does this then); the inner children into
// inner[0, count), the nearest last.
template <class OnLeaf>
inline bool visit_lanes(const BvhNode& w, unsigned met, __m128 entry, int* inner, int& count, OnLeaf on_leaf) {
  alignas(16) float at[4];
  _mm_store_ps(at, entry);
  count = 0;
  for (unsigned lanes = met; lanes; lanes &= lanes - 1) {
    const int lane = __builtin_ctz(lanes);
    const uint32_t link = w.link[lane];
    if (link & kBvhLeaf) {
      if (on_leaf(lane, link & ~kBvhLeaf)) return true;
    } else {
      insert_by_entry(inner, count, lane, at);
    }
  }
  return false;
}

// Asks for the children `met` of node w: a node or leaf is most often not in the core's own
// cache, and the fetches of all of them overlap while the first is tested.
inline void fetch_children(const FaceBvh& tree, const BvhNode& w, unsigned met) {
  for (unsigned lanes = met; lanes; lanes &= lanes - 1) {
    const uint32_t link = w.link[__builtin_ctz(lanes)];
    const char* at = (link & kBvhLeaf) ? reinterpret_cast<const char*>(tree.leaves + (link & ~kBvhLeaf))
                                       : reinterpret_cast<const char*>(tree.nodes + link);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    if (link & kBvhLeaf) __builtin_prefetch(at + 128);
  }
}

// The lanes of leaf l of `tree` that hold the face `face`.
inline int own_lanes(const FaceBvh& tree, uint32_t l, uint32_t face) {
  const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tree.faceAt + 4 * size_t(l)));
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(at, _mm_set1_epi32(int(face)))));
}

// A node's four boxes with the origin of the rays taken off their corners.
struct NodeFrom {
  __m128 lo[3], hi[3];
  NodeFrom(const BvhNode& w, const __m128 o[3]) {
    for (int a = 0; a < 3; ++a) lo[a] = _mm_sub_ps(_mm_load_ps(w.lo[a]), o[a]), hi[a] = _mm_sub_ps(_mm_load_ps(w.hi[a]), o[a]);
  }
};

// The slab test of a segment (inverse direction inv, up to tHi) against a node's four boxes:
// the lanes met (all bits of a lane set), and their entry t in `in`. A lane without a child
// has a box of non-numbers, whose entry and exit are non-numbers (the processor's min and max
// pass on their second operand when one is not a number), and meets nothing.
inline __m128 boxes_met(const NodeFrom& w, const __m128 inv[3], __m128 tHi, __m128& in) {
  in = _mm_setzero_ps();
  __m128 out = tHi;
  for (int a = 0; a < 3; ++a) {
    const __m128 t0 = _mm_mul_ps(w.lo[a], inv[a]), t1 = _mm_mul_ps(w.hi[a], inv[a]);
    in = _mm_max_ps(in, _mm_min_ps(t0, t1));
    out = _mm_min_ps(out, _mm_max_ps(t0, t1));
  }
  return _mm_cmple_ps(in, out);
}

}  // namespace

bool ShadowCaster::blocked(int k, const Vec3& dir, float tMax, uint32_t face, uint32_t* hint) const {
  if (!searched_ || !(tMax <= maxRay_)) return blocked_brute(k, dir, tMax, face);
  const MeshStore& m = *mesh_;
  const Vec3& o = lights_[k];
  auto test_face = [&](uint32_t g) {
    const Face& f = m.faces[g];
    return ray_triangle_test(o, dir, m.screenVertices[f.a], m.screenVertices[f.b], m.screenVertices[f.c], true, tMax).hit;
  };
  // The face that blocked the last ray of this light often blocks the next one too.
  if (hint && *hint < m.faceCount && *hint != face && test_face(*hint)) return true;
  const __m128 o4[3] = {_mm_set1_ps(o.x), _mm_set1_ps(o.y), _mm_set1_ps(o.z)};
  const __m128 d4[3] = {_mm_set1_ps(dir.x), _mm_set1_ps(dir.y), _mm_set1_ps(dir.z)};
  const __m128 tMax4 = _mm_set1_ps(tMax);
  const __m128 inv[3] = {_mm_set1_ps(finite_inverse(dir.x)), _mm_set1_ps(finite_inverse(dir.y)),
                         _mm_set1_ps(finite_inverse(dir.z))};
  const __m128 tHi = _mm_set1_ps(tMax * kShadowSegmentStretch);
  // The lanes of leaf l that block, leaving out the pixel's own face.
  auto leaf_blocks = [&](const FaceBvh& tree, uint32_t l) {
    __m128 t;
    int hits = ray_hits_triangles4<false>(o4, d4, tree.leaves[l].corners, tMax4, t);
    if (hits) hits &= ~own_lanes(tree, l, face);
    if (hits && hint) *hint = tree.faceAt[4 * size_t(l) + unsigned(__builtin_ctz(unsigned(hits)))];
    return hits != 0;
  };
  auto search = [&](const FaceBvh& tree) {
    if (tree.nodeCount == 0) return false;
    uint32_t stack[kStackSize];
    int top = 0;
    stack[top++] = 0;
    while (top) {
      const BvhNode& w = tree.nodes[stack[--top]];
      __m128 in;
      const unsigned hits = unsigned(_mm_movemask_ps(boxes_met(NodeFrom(w, o4), inv, tHi, in)));
      if (!hits) continue;
      fetch_children(tree, w, hits);
      int inner[4], count;
      if (visit_lanes(w, hits, in, inner, count, [&](int, uint32_t l) { return leaf_blocks(tree, l); })) return true;
      for (int i = 0; i < count; ++i) stack[top++] = w.link[inner[i]];
    }
    return false;
  };
  // The main tree first: it holds the most blockers, and a blocked ray ends its search there.
  return search(tree_) || search(side_[k]);
}

unsigned ShadowCaster::blocked4(int k, const Vec3 dir[4], const float tMax[4], int count, uint32_t face,
                                uint32_t* hint) const {
  unsigned result = 0, active = 0;
  const MeshStore& m = *mesh_;
  const Vec3& o = lights_[k];
  for (int r = 0; r < count; ++r) {
    if (!searched_ || !(tMax[r] <= maxRay_)) {
      if (blocked_brute(k, dir[r], tMax[r], face)) result |= 1u << r;
      continue;
    }
    if (*hint < m.faceCount && *hint != face) {
      const Face& f = m.faces[*hint];
      if (ray_triangle_test(o, dir[r], m.screenVertices[f.a], m.screenVertices[f.b], m.screenVertices[f.c], true, tMax[r]).hit) {
        result |= 1u << r;
        continue;
      }
    }
    active |= 1u << r;
  }
  if (!active) return result;
  const __m128 o4[3] = {_mm_set1_ps(o.x), _mm_set1_ps(o.y), _mm_set1_ps(o.z)};
  __m128 d4[4][3], inv[4][3], tMax4[4], tHi[4];
  for (unsigned left = active; left; left &= left - 1) {
    const int r = __builtin_ctz(left);
    const float dc[3] = {dir[r].x, dir[r].y, dir[r].z};
    for (int a = 0; a < 3; ++a) d4[r][a] = _mm_set1_ps(dc[a]), inv[r][a] = _mm_set1_ps(finite_inverse(dc[a]));
    tMax4[r] = _mm_set1_ps(tMax[r]);
    tHi[r] = _mm_set1_ps(tMax[r] * kShadowSegmentStretch);
  }
  // The open rays of `rays` against leaf l's four faces, the parts of the test that depend on
  // the light alone worked out once for all of them; a blocker ends a ray's search.
  auto leaf = [&](const FaceBvh& tree, uint32_t l, unsigned rays) {
    TrianglesFrom4 tri(o4, tree.leaves[l].corners);
    for (unsigned left = rays & active; left; left &= left - 1) {
      const int r = __builtin_ctz(left);
      __m128 t;
      int hits = tri.hits<false>(d4[r], tMax4[r], t);
      if (hits) hits &= ~own_lanes(tree, l, face);
      if (!hits) continue;
      *hint = tree.faceAt[4 * size_t(l) + unsigned(__builtin_ctz(unsigned(hits)))];
      result |= 1u << r, active &= ~(1u << r);
    }
  };
  // A tree once for the rays still open: each child goes on with the rays that meet its box.
  auto search = [&](const FaceBvh& tree) {
    if (tree.nodeCount == 0) return;
    struct Entry {
      uint32_t node, rays;
    };
    Entry stack[kStackSize];
    int top = 0;
    stack[top++] = {0, active};
    while (top && active) {
      const Entry e = stack[--top];
      const unsigned open = e.rays & active;
      if (!open) continue;
      const BvhNode& w = tree.nodes[e.node];
      const NodeFrom boxes(w, o4);  // the rays share the light
      // Per lane, the rays that meet its box (bit r for ray r), gathered in a register.
      __m128i rayBits = _mm_setzero_si128();
      unsigned met = 0;
      __m128 nearest = _mm_set1_ps(3e38f);
      for (unsigned left = open; left; left &= left - 1) {
        const int r = __builtin_ctz(left);
        __m128 in;
        const __m128 hitLanes = boxes_met(boxes, inv[r], tHi[r], in);
        const unsigned hits = unsigned(_mm_movemask_ps(hitLanes));
        if (!hits) continue;
        nearest = _mm_min_ps(nearest, _mm_or_ps(_mm_and_ps(hitLanes, in), _mm_andnot_ps(hitLanes, nearest)));
        met |= hits;
        rayBits = _mm_or_si128(rayBits, _mm_and_si128(_mm_castps_si128(hitLanes), _mm_set1_epi32(1 << r)));
      }
      if (!met) continue;
      fetch_children(tree, w, met);
      alignas(16) uint32_t laneRays[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(laneRays), rayBits);
      int inner[4], n;
      visit_lanes(w, met, nearest, inner, n, [&](int lane, uint32_t l) {
        if (laneRays[lane] & active) leaf(tree, l, laneRays[lane]);
        return false;
      });
      for (int i = 0; i < n; ++i) stack[top++] = {w.link[inner[i]], laneRays[inner[i]]};
    }
  };
  search(tree_);
  if (active) search(side_[k]);
  return result;
}


void ray_cast_span(const SpanTarget& t, int32_t row, const FloatEnd& ea, const FloatEnd& eb) {
  const FloatEnd *a = &ea, *b = &eb;
  SpanRange s;
  RayCastPass* pass = static_cast<RayCastPass*>(t.pass);
  if (!pass || !pass->caster || !span_setup(t.region, row, a, b, s)) return;
  const ShadowCaster* caster = pass->caster;
  if (caster->progress && !caster->progress->at(t.face, caster->progressFaces)) return;
  const FloatSpanStart f = float_span_start(*a, *b, s);
  const float* nearest = t.nearest + size_t(row) * t.stride;
  uint32_t* px = t.view + size_t(row) * t.stride;
  const __m128 cap = _mm_set1_ps(255.0f);
  // The depth of column left + 4g + i is (z0 + i dz) + g (4 dz), as in the nearest-depth pass.
  float zGroup[4], nGroup[4][3];
  for (int i = 0; i < 4; ++i) {
    zGroup[i] = f.uvz[2] + float(i) * f.duvz[2];
    for (int c = 0; c < 3; ++c) nGroup[i][c] = f.n[c] + float(i) * f.dn[c];
  }
  const float dz4 = 4 * f.duvz[2], dn4[3] = {4 * f.dn[0], 4 * f.dn[1], 4 * f.dn[2]};
  // Lit pixels go in batches, whose rays to each light are searched together.
  const int batchSize = caster->batch_size();
  struct Lit {
    int32_t x;
    float N[3];
    Vec3 dir[3];
    float tMax[3];
  } batch[4];
  int held = 0;
  // A pixel's colour is the largest, lane by lane, of the terms c_k of the lights whose rays
  // are not blocked (and 0). So the rays go strongest term first, and a light whose term is
  // nowhere above what the pixel has already is not searched at all: blocked or not, it cannot
  // change the colour. A caster that tests every face searches every ray, for comparison.
  const bool everyRay = caster->every_ray();
  auto flush = [&] {
    alignas(16) float term[4][3][4];
    __m128 colour[4];
    unsigned left[4] = {};  // per pixel, the lights still to decide
    for (int j = 0; j < held; ++j) {
      const Lit& p = batch[j];
      colour[j] = _mm_setzero_ps();
      for (int k = 0; k < 3; ++k) {
        const Vec3& dir = p.dir[k];
        const float delta = dir.x * p.N[0] + dir.y * p.N[1] + dir.z * p.N[2];
        const float d2 = delta * delta;
        const __m128 dl = _mm_set1_ps(delta), d4 = _mm_set1_ps(d2 * d2);
        // min and max as the processor's: a non-number becomes 255, then stays.
        _mm_store_ps(term[j][k], _mm_min_ps(_mm_add_ps(_mm_mul_ps(dl, _mm_load_ps(caster->q1(k))),
                                                       _mm_mul_ps(d4, _mm_load_ps(caster->q3(k)))), cap));
      }
      left[j] = 7;
    }
    // The rays of light k from the pixels of[0, count) at once; their colours take the term
    // of each ray not blocked.
    auto cast = [&](int k, const int* of, int count) {
      Vec3 dirs[4];
      float tMax[4];
      for (int r = 0; r < count; ++r) dirs[r] = batch[of[r]].dir[k], tMax[r] = batch[of[r]].tMax[k];
      const unsigned shadowed = count == 1 ? unsigned(caster->blocked(k, dirs[0], tMax[0], t.face, &pass->hints[k]))
                                           : caster->blocked4(k, dirs, tMax, count, t.face, &pass->hints[k]);
      for (int r = 0; r < count; ++r)
        if (!(shadowed & (1u << r))) colour[of[r]] = _mm_max_ps(colour[of[r]], _mm_load_ps(term[of[r]][k]));
    };
    if (everyRay) {
      const int all[4] = {0, 1, 2, 3};
      for (int k = 0; k < 3; ++k) cast(k, all, held);
    }
    for (int round = 0; round < 3 && !everyRay; ++round) {
      // Each pixel's strongest light left (by the sum of its lanes) whose term still rises
      // above its colour in blue, green or red; the others left that do not are done.
      int pick[4];
      unsigned wanted = 0;
      for (int j = 0; j < held; ++j) {
        pick[j] = -1;
        float best = -INFINITY;
        for (unsigned l = left[j]; l; l &= l - 1) {
          const int k = __builtin_ctz(l);
          if (!(_mm_movemask_ps(_mm_cmpgt_ps(_mm_load_ps(term[j][k]), colour[j])) & 7)) {
            left[j] &= ~(1u << k);
            continue;
          }
          const float sum = term[j][k][0] + term[j][k][1] + term[j][k][2];
          if (pick[j] < 0 || sum > best) pick[j] = k, best = sum;
        }
        if (pick[j] >= 0) wanted |= 1u << pick[j], left[j] &= ~(1u << pick[j]);
      }
      if (!wanted) break;
      for (unsigned w = wanted; w; w &= w - 1) {
        const int k = __builtin_ctz(w);
        int of[4], count = 0;
        for (int j = 0; j < held; ++j)
          if (pick[j] == k) of[count++] = j;
        cast(k, of, count);
      }
    }
    for (int j = 0; j < held; ++j) {
      const __m128i i32 = _mm_cvtps_epi32(colour[j]);
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i32, i32), _mm_setzero_si128());
      px[batch[j].x] = uint32_t(_mm_cvtsi128_si32(bytes)) & 0x00FFFFFFu;
    }
    held = 0;
  };
  for (int32_t x = s.left; x < s.right; ++x) {
    const int i = (x - s.left) & 3;
    const float z = zGroup[i];
    const float nx = nGroup[i][0], ny = nGroup[i][1], nz = nGroup[i][2];
    zGroup[i] += dz4;
    for (int c = 0; c < 3; ++c) nGroup[i][c] += dn4[c];
    const float d = nearest[x];
    if (!(z + 1.0f >= d) || z - 1.0f >= d) continue;  // only the nearest surface is lit
    const float rs = rsqrt_estimate(nx * nx + ny * ny + nz * nz);
    Lit& p = batch[held++];
    p.x = x;
    p.N[0] = nx * rs, p.N[1] = ny * rs, p.N[2] = nz * rs;
    const Vec3 q = {float(x), float(row), z};
    for (int k = 0; k < 3; ++k) {
      const Vec3& l = caster->light(k);
      const float Dx = q.x - l.x, Dy = q.y - l.y, Dz = q.z - l.z;
      const float dist = std::sqrt(Dx * Dx + Dy * Dy + Dz * Dz);
      const float r = rcp_estimate(dist);
      p.dir[k] = {Dx * r, Dy * r, Dz * r};
      p.tMax[k] = dist - 1.0f;
    }
    if (held == batchSize) flush();
  }
  if (held) flush();
}

const ShadowCaster* begin_ray_cast_frame(const FrameParts& p, bool bruteForce, ShadowCaster& caster) {
  caster.progress = &p.progress, caster.progressFaces = p.mesh.faceCount;
  if (!p.progress.go_on()) return &caster;  // stopped already: every span returns at once
  if (!caster.build(p.mesh, p.lights, bruteForce)) report_memory_fail(*p.mesh.reporter);
  return &caster;
}

FloatSpan ray_cast_span_for(const ShadowCaster* caster, SpanTarget& t, RayCastPass& pass) {
  if (!caster) return nullptr;
  pass.caster = caster;
  t.pass = &pass;
  return ray_cast_span;
}

}  // namespace tv
