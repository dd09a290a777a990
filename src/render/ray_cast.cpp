// The ray-cast shadow image: the padding that keeps the hierarchy's answers those of testing
// every face, the parallel build of the hierarchy (binned surface-area splits over padded face
// boxes), the any-hit traversal, and the ray-cast span.
#include "render/ray_cast.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/parallel.h"
#include "render/float_span_inline.h"
#include "render/span_util.h"

namespace tv {

struct ShadowCaster::Node {
  float lo[3], hi[3];
  uint32_t first;  // leaf: first triangle; inner node: first of its two children
  uint32_t count;  // leaf: triangles (> 0); inner node: 0
};
static_assert(sizeof(ShadowCaster::Node) == 32);

// A face as the test takes it: first vertex and the two edges, computed in float as the test
// computes them, so testing these gives the very bits of testing the vertices.
struct ShadowCaster::Triangle {
  Vec3 c0, e1, e2;
  uint32_t face;
};

namespace {

using Node = ShadowCaster::Node;
using Triangle = ShadowCaster::Triangle;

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
// Each is a cross product then a dot product of float vectors: at most a dozen roundings of
// 2^-24, so |e| <= 0.75 * 2^-20 |first| |second| (|third|); we take 1.5 * 2^-20. inv = rcp(det)
// carries a relative error up to 1.5 * 2^-12, the products with it one more rounding:
// eps = 3.7e-4.
//
// 1. A hit gives u' = u / (1 + eps'), v' = v / (1 + eps') with u', v' >= -tau0 and
//    u' + v' <= 1 + tau0, tau0 = 4.7e-4 (the tolerances, widened by eps and the rounded sum).
// 2. Let X be where the line meets the plane, at distance lam from O', and u*, v* its exact
//    barycentric values. From the computed u: u* = u' (1 + e_d / D.m) - e_u / D.m, and
//    |D.m| = |D| |m| h / lam, so |u* - u'| <= A_u lam with A_u = (1.0006 e_d + e_u) / (|m| h),
//    likewise for v. X therefore lies within 3 (tau0 + (A_u + A_v) lam) L of the triangle
//    (L: the longest edge), hence lam <= lamT + 3 tau0 L + 3 (A_u + A_v) L lam, and while
//    3 (A_u + A_v) L < 1/2 that bounds lam by Lam, and X's distance to the triangle by `lateral`.
//    D.m cannot be 0 (X at infinity) for a ray no longer than maxRay: the computed t <= t_max
//    needs |det| >= (|m| h - e_t)(1 - eps) / t_max, which is more than 2 e_d.
// 3. The computed t = t_X (1 + e_t / (|m| h))(1 + eps) / (1 + e_d / D.m), t_X the parameter of X;
//    so t > 0 puts X in front of O, and t <= t_max puts the end of the segment at most K Lam
//    before X.
// A box around the triangle grown by lateral + K Lam (and a little for the rounding of O - c0, of
// the edges and of the box test itself) therefore meets every ray segment the test reports as a
// hit. Where the bounds fail (a degenerate face, a light in or almost in the face's plane, a
// face too edge-on for the ray lengths of the frame) no padding is given and the face is tested
// for every ray.
double shadow_box_padding(const Vec3& light, const Vec3& c0f, const Vec3& c1f, const Vec3& c2f, double maxRay) {
  const D3 e1 = d3(fsub(c1f, c0f)), e2 = d3(fsub(c2f, c0f)), s = d3(fsub(light, c0f));
  const D3 c0 = d3(c0f), o = {c0.x + s.x, c0.y + s.y, c0.z + s.z};  // the origin the test sees
  const D3 m = cross(e2, e1);
  const double M = len(m);
  if (!(M > 0.0) || !std::isfinite(M)) return -1.0;
  const double h = std::fabs(dot(s, m)) / M;
  if (!(h > 0.0) || !std::isfinite(h)) return -1.0;
  const double L1 = len(e1), L2 = len(e2), S = len(s);
  const double L = std::max({L1, L2, len(sub(e2, e1))});
  constexpr double k = 1.5 / 1048576.0;         // 1.5 * 2^-20
  constexpr double dMax = 1.001, dMin = 0.999;  // |D|: the direction is scaled by an estimate
  const double eD = k * L1 * L2 * dMax, eU = k * S * L2 * dMax, eV = k * S * L1 * dMax, eT = k * S * L1 * L2;
  constexpr double eps = 3.7e-4;
  const double tau0 = std::max(1e-4 / (1 - eps), 1.0001 * (1 + 2.4e-7) / (1 - eps) - 1);
  const double Mh = M * h;
  // Rays up to maxRay long cannot pass with det made of rounding alone.
  if (!((Mh - eT) * (1 - eps) > 2 * eD * maxRay)) return -1.0;
  const D3 c[3] = {c0, d3(c1f), d3(c2f)};
  double lamT = 0;
  for (const D3& v : c) lamT = std::max(lamT, len(sub(v, o)));
  const double A = (2 * 1.0006 * eD + eU + eV) / (dMin * Mh);  // A_u + A_v
  const double shrink = 3 * A * L;
  if (!(shrink < 0.5)) return -1.0;
  const double Lam = (lamT + 3 * tau0 * L) / (1 - shrink);
  const double lateral = 3 * (tau0 + A * Lam) * L;
  const double rhoD = eD * Lam / (dMin * Mh), rhoT = eT / Mh;
  if (!(rhoD < 0.5) || !(rhoT < 0.5)) return -1.0;
  const double K = (1 + rhoD) / ((1 - rhoT) * (1 - eps)) - 1;
  const double reach = std::max({std::fabs(o.x), std::fabs(o.y), std::fabs(o.z), std::fabs(c0.x), std::fabs(c0.y),
                                 std::fabs(c0.z)});
  // The rounding of O - c0 and of the edges moves the ray and the triangle by at most 2^-23
  // of their lengths; the float box test errs by far less than 1e-5 of the distances.
  const double rounding = 2.4e-7 * (S + L) + 1e-5 * (Lam + reach) + 1e-2;
  const double pad = lateral + K * Lam * dMax + rounding;
  return std::isfinite(pad) ? pad : -1.0;
}

namespace {

// Faces whose box would need more padding than this are tested for every ray instead.
constexpr double kMaxPadding = 64.0;
constexpr uint32_t kLeafSize = 4;
constexpr int kBins = 12;
constexpr int kMaxDepth = 48;   // deeper than this, splits halve the faces (keeps the stack bounded)
constexpr int kStackSize = 128;

struct Ref {
  float lo[3], hi[3];
  float centre[3];
  uint32_t face;
};

struct Box {
  float lo[3] = {3e38f, 3e38f, 3e38f}, hi[3] = {-3e38f, -3e38f, -3e38f};
  void grow(const float* l, const float* h) {
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], l[a]), hi[a] = std::max(hi[a], h[a]);
  }
  void grow_point(const float* p) { grow(p, p); }
  float area() const {
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    return dx < 0 ? 0.f : dx * dy + dy * dz + dz * dx;
  }
};

struct BuildTask {
  uint32_t node, begin, end;
  int depth;
};

struct Builder {
  Ref* refs;
  Node* nodes;
  std::atomic<uint32_t> nextNode{1};

  void make_leaf(uint32_t node, uint32_t begin, uint32_t end) {
    Box b;
    for (uint32_t i = begin; i < end; ++i) b.grow(refs[i].lo, refs[i].hi);
    Node& n = nodes[node];
    std::memcpy(n.lo, b.lo, sizeof n.lo), std::memcpy(n.hi, b.hi, sizeof n.hi);
    n.first = begin;
    n.count = end - begin;
  }

  // Splits [begin, end) in two (binned surface-area cost along the centres' longest axis; the
  // middle when the centres coincide or the tree is deep); returns the first index of the right.
  uint32_t split(uint32_t begin, uint32_t end, int depth) {
    Box cb;
    for (uint32_t i = begin; i < end; ++i) cb.grow_point(refs[i].centre);
    int axis = 0;
    float extent = cb.hi[0] - cb.lo[0];
    for (int a = 1; a < 3; ++a)
      if (cb.hi[a] - cb.lo[a] > extent) axis = a, extent = cb.hi[a] - cb.lo[a];
    const uint32_t mid = begin + (end - begin) / 2;
    auto median = [&] {
      std::nth_element(refs + begin, refs + mid, refs + end,
                       [axis](const Ref& a, const Ref& b) { return a.centre[axis] < b.centre[axis]; });
      return mid;
    };
    if (!(extent > 0.0f) || depth >= kMaxDepth) return median();
    Box bins[kBins];
    uint32_t counts[kBins] = {};
    const float scale = float(kBins) / extent, base = cb.lo[axis];
    auto bin_of = [&](const Ref& r) { return std::min(int((r.centre[axis] - base) * scale), kBins - 1); };
    for (uint32_t i = begin; i < end; ++i) {
      const int b = bin_of(refs[i]);
      bins[b].grow(refs[i].lo, refs[i].hi);
      ++counts[b];
    }
    float leftArea[kBins];
    uint32_t leftCount[kBins];
    Box acc;
    uint32_t n = 0;
    for (int b = 0; b < kBins; ++b) {
      if (counts[b]) acc.grow(bins[b].lo, bins[b].hi);
      n += counts[b];
      leftArea[b] = acc.area(), leftCount[b] = n;
    }
    Box right;
    uint32_t rn = 0;
    float best = 3e38f;
    int bestBin = -1;
    for (int b = kBins - 1; b > 0; --b) {
      if (counts[b]) right.grow(bins[b].lo, bins[b].hi);
      rn += counts[b];
      const float cost = leftArea[b - 1] * float(leftCount[b - 1]) + right.area() * float(rn);
      if (leftCount[b - 1] && rn && cost < best) best = cost, bestBin = b;
    }
    if (bestBin < 0) return median();
    Ref* m = std::partition(refs + begin, refs + end, [&](const Ref& r) { return bin_of(r) < bestBin; });
    const uint32_t at = uint32_t(m - refs);
    return (at == begin || at == end) ? median() : at;
  }

  // Makes `node` an inner node over [begin, end) and returns its two children's tasks, or makes
  // it a leaf and returns false.
  bool expand(const BuildTask& t, BuildTask& left, BuildTask& right) {
    if (t.end - t.begin <= kLeafSize) {
      make_leaf(t.node, t.begin, t.end);
      return false;
    }
    const uint32_t at = split(t.begin, t.end, t.depth);
    const uint32_t children = nextNode.fetch_add(2, std::memory_order_relaxed);
    Box b;
    for (uint32_t i = t.begin; i < t.end; ++i) b.grow(refs[i].lo, refs[i].hi);
    Node& n = nodes[t.node];
    std::memcpy(n.lo, b.lo, sizeof n.lo), std::memcpy(n.hi, b.hi, sizeof n.hi);
    n.first = children;
    n.count = 0;
    left = {children, t.begin, at, t.depth + 1};
    right = {children + 1, at, t.end, t.depth + 1};
    return true;
  }

  void build_subtree(const BuildTask& root) {
    BuildTask stack[kStackSize];
    int top = 0;
    stack[top++] = root;
    while (top) {
      const BuildTask t = stack[--top];
      BuildTask l, r;
      if (expand(t, l, r)) stack[top++] = r, stack[top++] = l;
    }
  }
};

inline bool finite3(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

ShadowCaster::~ShadowCaster() { release(); }

void ShadowCaster::release() {
  release_block(nodes_), release_block(triangles_), release_block(always_);
  nodes_ = nullptr, triangles_ = nullptr, always_ = nullptr;
  nodeCount_ = alwaysCount_ = 0;
}

bool ShadowCaster::build(const MeshStore& m, const Lights& lights, bool bruteForce) {
  release();
  mesh_ = &m;
  maxRay_ = 0.0f;
  for (int k = 0; k < 3; ++k) {
    lights_[k] = {lights.positions[k].v[0], lights.positions[k].v[1], lights.positions[k].v[2]};
    for (int c = 0; c < 3; ++c) q1_[k][c] = lights.table[k].q1[c], q3_[k][c] = lights.table[k].q3[c];
  }
  if (bruteForce || m.faceCount == 0) return true;
  const uint32_t n = m.faceCount;
  ScratchScope scratch;
  Ref* refs = scratch.array<Ref>(n);
  uint8_t* kind = scratch.array<uint8_t>(n);  // 0: skipped, 1: boxed, 2: always tested
  Node* nodes = scratch.array<Node>(2 * size_t(n) + 1);
  Triangle* tris = scratch.array<Triangle>(n);
  uint32_t* always = scratch.array<uint32_t>(n);
  if (!refs || !kind || !nodes || !tris || !always) return false;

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

  // Boxes and their padding, a quarter of the faces per thread.
  run_in_parallel(
      [&](uint32_t w) {
        const Slice sl = quarter_slice(n, w);
        for (uint32_t f = sl.begin; f < sl.end; ++f) {
          const Face& face = m.faces[f];
          kind[f] = 0;
          // Faces naming vertices past the count are never tested.
          if (face.a >= m.vertexCount || face.b >= m.vertexCount || face.c >= m.vertexCount) continue;
          const Vec3 c[3] = {m.screenVertices[face.a], m.screenVertices[face.b], m.screenVertices[face.c]};
          double pad = 0;
          bool boxed = finite3(c[0]) && finite3(c[1]) && finite3(c[2]);
          for (int k = 0; k < 3 && boxed; ++k) {
            const double p = shadow_box_padding(lights_[k], c[0], c[1], c[2], maxRay_);
            if (p < 0 || p > kMaxPadding) boxed = false;
            pad = std::max(pad, p);
          }
          kind[f] = boxed ? 1 : 2;
          if (!boxed) continue;
          Ref& r = refs[f];
          r.face = f;
          const float lo[3] = {std::min({c[0].x, c[1].x, c[2].x}), std::min({c[0].y, c[1].y, c[2].y}),
                               std::min({c[0].z, c[1].z, c[2].z})};
          const float hi[3] = {std::max({c[0].x, c[1].x, c[2].x}), std::max({c[0].y, c[1].y, c[2].y}),
                               std::max({c[0].z, c[1].z, c[2].z})};
          for (int a = 0; a < 3; ++a) {
            // Rounded outwards: a float nearest to lo - pad may lie above it.
            r.lo[a] = std::nextafter(float(double(lo[a]) - pad), -INFINITY);
            r.hi[a] = std::nextafter(float(double(hi[a]) + pad), INFINITY);
            r.centre[a] = 0.5f * (lo[a] + hi[a]);
          }
        }
      },
      0);
  uint32_t boxed = 0;
  alwaysCount_ = 0;
  for (uint32_t f = 0; f < n; ++f) {
    if (kind[f] == 1) refs[boxed++] = refs[f];
    else if (kind[f] == 2) always[alwaysCount_++] = f;
  }
  always_ = scratch.keep(always);
  if (boxed == 0) return true;

  // The top of the tree on this thread, down to a few dozen subtrees; the subtrees on four.
  Builder b;
  b.refs = refs, b.nodes = nodes;
  BuildTask pending[64];
  int pendingCount = 0, head = 0;
  pending[pendingCount++] = {0, 0, boxed, 0};
  BuildTask subtrees[128];
  int subtreeCount = 0;
  while (head < pendingCount) {
    const BuildTask t = pending[head++];
    BuildTask l, r;
    const bool small = t.end - t.begin < 4096;
    if (small || pendingCount + 2 > 64) {
      subtrees[subtreeCount++] = t;
      continue;
    }
    if (b.expand(t, l, r)) pending[pendingCount++] = l, pending[pendingCount++] = r;
  }
  std::atomic<int> nextSubtree{0};
  run_in_parallel(
      [&](uint32_t) {
        for (int i; (i = nextSubtree.fetch_add(1, std::memory_order_relaxed)) < subtreeCount;) b.build_subtree(subtrees[i]);
      },
      0);
  nodeCount_ = b.nextNode.load();
  for (uint32_t i = 0; i < boxed; ++i) {
    const Face& face = m.faces[refs[i].face];
    const Vec3 c0 = m.screenVertices[face.a], c1 = m.screenVertices[face.b], c2 = m.screenVertices[face.c];
    tris[i] = {c0, fsub(c1, c0), fsub(c2, c0), refs[i].face};
  }
  nodes_ = scratch.keep(nodes);
  triangles_ = scratch.keep(tris);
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

bool ShadowCaster::blocked(int k, const Vec3& dir, float tMax, uint32_t face) const {
  if ((!nodes_ && !always_) || !(tMax <= maxRay_)) return blocked_brute(k, dir, tMax, face);
  const MeshStore& m = *mesh_;
  const Vec3& o = lights_[k];
  for (uint32_t i = 0; i < alwaysCount_; ++i) {
    const uint32_t g = always_[i];
    if (g == face) continue;
    const Face& f = m.faces[g];
    if (ray_triangle_test(o, dir, m.screenVertices[f.a], m.screenVertices[f.b], m.screenVertices[f.c], true, tMax).hit)
      return true;
  }
  if (!nodes_) return false;
  // Box test in four lanes (x, y, z, unused). A zero direction component would make 0 * inf;
  // the reciprocal is kept finite instead, which still puts the slab's ends beyond any t_max
  // unless the origin lies in the slab.
  auto inverse = [](float d) {
    const float r = 1.0f / d;
    return std::fabs(r) < 1e30f ? r : std::copysign(1e30f, d);
  };
  const __m128 inv = _mm_setr_ps(inverse(dir.x), inverse(dir.y), inverse(dir.z), 1.0f);
  const __m128 org = _mm_setr_ps(o.x, o.y, o.z, 0.0f);
  const __m128 tLo = _mm_setr_ps(0.0f, 0.0f, 0.0f, 0.0f), tHi = _mm_set1_ps(tMax);
  uint32_t stack[kStackSize];
  int top = 0;
  stack[top++] = 0;
  while (top) {
    const Node& n = nodes_[stack[--top]];
    // Lane 3 is an unbounded slab: it leaves the segment [0, t_max] as it is.
    const __m128 lo = _mm_setr_ps(n.lo[0], n.lo[1], n.lo[2], -1e30f), hi = _mm_setr_ps(n.hi[0], n.hi[1], n.hi[2], 1e30f);
    const __m128 a = _mm_mul_ps(_mm_sub_ps(lo, org), inv), b = _mm_mul_ps(_mm_sub_ps(hi, org), inv);
    __m128 enter = _mm_max_ps(_mm_min_ps(a, b), tLo), exit = _mm_min_ps(_mm_max_ps(a, b), tHi);
    enter = _mm_max_ps(enter, _mm_shuffle_ps(enter, enter, _MM_SHUFFLE(2, 1, 0, 3)));
    enter = _mm_max_ps(enter, _mm_shuffle_ps(enter, enter, _MM_SHUFFLE(1, 0, 3, 2)));
    exit = _mm_min_ps(exit, _mm_shuffle_ps(exit, exit, _MM_SHUFFLE(2, 1, 0, 3)));
    exit = _mm_min_ps(exit, _mm_shuffle_ps(exit, exit, _MM_SHUFFLE(1, 0, 3, 2)));
    if (_mm_comigt_ss(enter, exit)) continue;
    if (n.count == 0) {
      stack[top++] = n.first + 1;
      stack[top++] = n.first;
      continue;
    }
    for (uint32_t i = n.first; i < n.first + n.count; ++i) {
      const Triangle& t = triangles_[i];
      if (t.face != face && ray_triangle_test_edges(o, dir, t.c0, t.e1, t.e2, true, tMax).hit) return true;
    }
  }
  return false;
}

void ray_cast_span(const SpanTarget& t, int32_t row, const FloatEnd& ea, const FloatEnd& eb) {
  const FloatEnd *a = &ea, *b = &eb;
  SpanRange s;
  const ShadowCaster* caster = static_cast<const ShadowCaster*>(t.pass);
  if (!caster || !span_setup(t.region, row, a, b, s)) return;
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
  for (int32_t x = s.left; x < s.right; ++x) {
    const int i = (x - s.left) & 3;
    const float z = zGroup[i];
    const float nx = nGroup[i][0], ny = nGroup[i][1], nz = nGroup[i][2];
    zGroup[i] += dz4;
    for (int c = 0; c < 3; ++c) nGroup[i][c] += dn4[c];
    const float d = nearest[x];
    if (!(z + 1.0f >= d) || z - 1.0f >= d) continue;  // only the nearest surface is lit
    const float rs = rsqrt_estimate(nx * nx + ny * ny + nz * nz);
    const float Nx = nx * rs, Ny = ny * rs, Nz = nz * rs;
    const Vec3 q = {float(x), float(row), z};
    __m128 colour = _mm_setzero_ps();
    for (int k = 0; k < 3; ++k) {
      const Vec3& l = caster->light(k);
      const float Dx = q.x - l.x, Dy = q.y - l.y, Dz = q.z - l.z;
      const float dist = std::sqrt(Dx * Dx + Dy * Dy + Dz * Dz);
      const float r = rcp_estimate(dist);
      const Vec3 dir = {Dx * r, Dy * r, Dz * r};
      if (caster->blocked(k, dir, dist - 1.0f, t.face)) continue;
      const float delta = dir.x * Nx + dir.y * Ny + dir.z * Nz;
      const float d2 = delta * delta;
      const __m128 dl = _mm_set1_ps(delta), d4 = _mm_set1_ps(d2 * d2);
      // min and max as the processor's: a non-number becomes 255, then stays.
      const __m128 c = _mm_min_ps(_mm_add_ps(_mm_mul_ps(dl, _mm_load_ps(caster->q1(k))), _mm_mul_ps(d4, _mm_load_ps(caster->q3(k)))), cap);
      colour = _mm_max_ps(colour, c);
    }
    const __m128i i32 = _mm_cvtps_epi32(colour);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i32, i32), _mm_setzero_si128());
    px[x] = uint32_t(_mm_cvtsi128_si32(bytes)) & 0x00FFFFFFu;
  }
}

}  // namespace tv
