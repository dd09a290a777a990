// The ray-cast shadow image:
//   - the padding that keeps the hierarchy's answers those of testing every face (the bound of
//     the ray/triangle test's rounding and estimate errors);
//   - the build, once per ray-cast frame: paddings on the parallel runner's four threads, a
//     binned surface-area tree (on four threads that share its tasks), leaves of
//     up to four faces in blocks tested together, folded to four children per node; faces that
//     need a large padding for a light under a tree of their own for that light;
//   - the any-hit search, nearest children first, the last blocker tried first, for the rays
//     of up to four pixels to one light at once;
//   - the ray-cast span and the frame's hooks.
#include "render/ray_cast.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/memory.h"
#include "core/parallel.h"
#include "render/frame_parts.h"
#include "render/float_span_inline.h"
#include "render/span_util.h"

namespace tv {

struct ShadowCaster::Node {
  float lo[3], hi[3];
  uint32_t first;  // leaf: first triangle; inner node: first of its two children
  uint32_t count;  // leaf: triangles (> 0); inner node: 0
};
static_assert(sizeof(ShadowCaster::Node) == 32);

// Up to four faces of a leaf as the test takes them, lane by lane: first vertex and the two edges,
// computed in float as the test computes them, so testing these gives the very bits of testing
// the vertices. Unused lanes hold non-numbers (a miss) and face UINT32_MAX.
struct alignas(16) ShadowCaster::Triangle {
  Triangles4 tri;
  uint32_t face[4];
};
static_assert(sizeof(ShadowCaster::Triangle) == 160);

// The searched tree: the binary tree with every second level folded in, so that a node holds
// the boxes of up to four children lane by lane, tested together.
struct alignas(16) ShadowCaster::Wide {
  float lo[3][4], hi[3][4];
  uint32_t child[4];      // a wide node, or for a leaf lane its block of triangles
  uint8_t leaf[4];        // 1: the lane is a leaf
  uint32_t lanes;         // bit i: lane i holds a child
};

namespace {

using Node = ShadowCaster::Node;
using Wide = ShadowCaster::Wide;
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

double light_padding(const PaddedFace& f, const Vec3& light, double maxRay) {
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

}  // namespace

double shadow_box_padding(const Vec3& light, const Vec3& c0, const Vec3& c1, const Vec3& c2, double maxRay) {
  return light_padding(padded_face(c0, c1, c2), light, maxRay);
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

// A node to make over refs [begin, end): with the box of those faces and of their centres.
struct BuildTask {
  uint32_t node, begin, end;
  int depth;
  Box box, centres;
};

struct Builder {
  Ref* refs;
  Node* nodes;
  uint8_t* odd;  // per node: its depth is odd
  std::atomic<uint32_t> nextNode{1};

  void bounds(uint32_t begin, uint32_t end, Box& box, Box& centres) const {
    box = Box{}, centres = Box{};
    for (uint32_t i = begin; i < end; ++i) box.grow(refs[i].lo, refs[i].hi), centres.grow_point(refs[i].centre);
  }

  // Splits the task's faces in two (binned surface-area cost along the centres' longest axis;
  // the middle when the centres coincide or the tree is deep) and gives the two halves.
  void split(const BuildTask& t, BuildTask& left, BuildTask& right) {
    const Box& cb = t.centres;
    int axis = 0;
    float extent = cb.hi[0] - cb.lo[0];
    for (int a = 1; a < 3; ++a)
      if (cb.hi[a] - cb.lo[a] > extent) axis = a, extent = cb.hi[a] - cb.lo[a];
    const uint32_t mid = t.begin + (t.end - t.begin) / 2;
    auto median = [&] {
      std::nth_element(refs + t.begin, refs + mid, refs + t.end,
                       [axis](const Ref& a, const Ref& b) { return a.centre[axis] < b.centre[axis]; });
      left.begin = t.begin, left.end = right.begin = mid, right.end = t.end;
      bounds(left.begin, left.end, left.box, left.centres);
      bounds(right.begin, right.end, right.box, right.centres);
    };
    if (!(extent > 0.0f) || t.depth >= kMaxDepth) return median();
    Box bins[kBins], binCentres[kBins];
    uint32_t counts[kBins] = {};
    const float scale = float(kBins) / extent, base = cb.lo[axis];
    auto bin_of = [&](const Ref& r) { return std::min(int((r.centre[axis] - base) * scale), kBins - 1); };
    for (uint32_t i = t.begin; i < t.end; ++i) {
      const int b = bin_of(refs[i]);
      bins[b].grow(refs[i].lo, refs[i].hi);
      binCentres[b].grow_point(refs[i].centre);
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
    Box rightBox;
    uint32_t rn = 0;
    float best = 3e38f;
    int bestBin = -1;
    for (int b = kBins - 1; b > 0; --b) {
      if (counts[b]) rightBox.grow(bins[b].lo, bins[b].hi);
      rn += counts[b];
      const float cost = leftArea[b - 1] * float(leftCount[b - 1]) + rightBox.area() * float(rn);
      if (leftCount[b - 1] && rn && cost < best) best = cost, bestBin = b;
    }
    if (bestBin < 0) return median();
    Ref* m = std::partition(refs + t.begin, refs + t.end, [&](const Ref& r) { return bin_of(r) < bestBin; });
    const uint32_t at = uint32_t(m - refs);
    if (at == t.begin || at == t.end) return median();
    left.begin = t.begin, left.end = right.begin = at, right.end = t.end;
    left.box = left.centres = right.box = right.centres = Box{};
    for (int b = 0; b < kBins; ++b) {
      if (!counts[b]) continue;
      BuildTask& side = b < bestBin ? left : right;
      side.box.grow(bins[b].lo, bins[b].hi);
      side.centres.grow(binCentres[b].lo, binCentres[b].hi);
    }
  }

  // Makes the task's node an inner node and gives its two children's tasks, or makes it a leaf
  // and returns false.
  bool expand(const BuildTask& t, BuildTask& left, BuildTask& right) {
    Node& n = nodes[t.node];
    odd[t.node] = uint8_t(t.depth & 1);
    std::memcpy(n.lo, t.box.lo, sizeof n.lo), std::memcpy(n.hi, t.box.hi, sizeof n.hi);
    if (t.end - t.begin <= kLeafSize) {
      n.first = t.begin;
      n.count = t.end - t.begin;
      return false;
    }
    split(t, left, right);
    const uint32_t children = nextNode.fetch_add(2, std::memory_order_relaxed);
    n.first = children;
    n.count = 0;
    left.node = children, right.node = children + 1;
    left.depth = right.depth = t.depth + 1;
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

namespace {

// Up to four faces into the lanes of one block; the lanes past `count` miss every ray.
void fill_block(Triangle& t, const MeshStore& m, const uint32_t* faces, uint32_t count) {
  for (uint32_t lane = 0; lane < 4; ++lane) {
    t.face[lane] = UINT32_MAX;
    set_no_triangle(t.tri, int(lane));
    if (lane >= count) continue;
    const uint32_t f = faces[lane];
    const Face& face = m.faces[f];
    set_triangle(t.tri, int(lane), m.screenVertices[face.a], m.screenVertices[face.b], m.screenVertices[face.c]);
    t.face[lane] = f;
  }
}

// The face's box grown by pad, rounded outwards (a float nearest to lo - pad may lie above
// it), and its centre.
void set_ref(Ref& r, const MeshStore& m, uint32_t f, double pad) {
  const Face& face = m.faces[f];
  const Vec3 c[3] = {m.screenVertices[face.a], m.screenVertices[face.b], m.screenVertices[face.c]};
  const float lo[3] = {std::min({c[0].x, c[1].x, c[2].x}), std::min({c[0].y, c[1].y, c[2].y}),
                       std::min({c[0].z, c[1].z, c[2].z})};
  const float hi[3] = {std::max({c[0].x, c[1].x, c[2].x}), std::max({c[0].y, c[1].y, c[2].y}),
                       std::max({c[0].z, c[1].z, c[2].z})};
  r.face = f;
  for (int a = 0; a < 3; ++a) {
    r.lo[a] = std::nextafter(float(double(lo[a]) - pad), -INFINITY);
    r.hi[a] = std::nextafter(float(double(hi[a]) + pad), INFINITY);
    r.centre[a] = 0.5f * (lo[a] + hi[a]);
  }
}

// Builds a searched tree over refs [0, boxed): the binary tree on four threads that share the
// tasks, the large ones split by whichever thread takes them and the small ones built whole;
// its leaves' faces in blocks of four; then folded to four children per node. False when its
// blocks cannot be had.
struct Tree {
  Wide* wide = nullptr;
  Triangle* tris = nullptr;
  uint32_t wideCount = 0, binaryCount = 0;
};

// From this many faces down a task is built whole by the thread that takes it.
constexpr uint32_t kSharedTaskFaces = 4096;

// The large tasks waiting for a thread. The tree does not depend on which thread splits what:
// every task covers its own refs and its split reads nothing else.
class TaskQueue {
 public:
  TaskQueue(BuildTask* tasks, uint32_t capacity) : tasks_(tasks), capacity_(capacity) {}
  // False when the queue is full: the caller then builds the task whole.
  bool push(const BuildTask& t) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == capacity_) return false;
    tasks_[count_++] = t;
    ready_.notify_one();
    return true;
  }
  // The next task; false once none is waiting and none is being worked on (then none will come).
  bool pop(BuildTask& t) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return count_ > 0 || busy_ == 0; });
    if (count_ == 0) return false;
    t = tasks_[--count_];
    ++busy_;
    return true;
  }
  void done() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--busy_ == 0 && count_ == 0) ready_.notify_all();
  }
 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  BuildTask* tasks_;
  uint32_t capacity_, count_ = 0, busy_ = 0;
};

bool build_tree(const MeshStore& m, Ref* refs, uint32_t boxed, ScratchScope& scratch, Tree& out) {
  Node* nodes = scratch.array<Node>(2 * size_t(boxed) + 1);
  // Per node, the parity of its depth: the inner nodes at even depths become the wide nodes.
  uint8_t* odd = scratch.array<uint8_t>(2 * size_t(boxed) + 1);
  // The threads take the newest task first, so few wait at a time.
  constexpr uint32_t queueCapacity = 512;
  BuildTask* queued = scratch.array<BuildTask>(queueCapacity);
  if (!nodes || !odd || !queued) return false;
  Builder b;
  b.refs = refs, b.nodes = nodes, b.odd = odd;
  BuildTask root{0, 0, boxed, 0, {}, {}};
  b.bounds(0, boxed, root.box, root.centres);
  if (boxed <= kSharedTaskFaces) {
    b.build_subtree(root);  // a small tree: not worth starting threads for
  } else {
    TaskQueue queue(queued, queueCapacity);
    queue.push(root);
    auto push = [&](const BuildTask& t) {
      if (!queue.push(t)) b.build_subtree(t);
    };
    parallel_for(kRunnerParts,
        [&](uint32_t) {
          for (BuildTask t; queue.pop(t); queue.done()) {
            if (t.end - t.begin <= kSharedTaskFaces) {
              b.build_subtree(t);
              continue;
            }
            BuildTask l, r;
            if (b.expand(t, l, r)) push(l), push(r);
          }
        });
  }
  const uint32_t nodeCount = b.nextNode.load();

  // Numbering, a quarter of the nodes per thread: each leaf's block of four lanes and each wide
  // node's place, both in the order of the binary nodes.
  uint32_t* wideIndex = scratch.array<uint32_t>(nodeCount);
  if (!wideIndex) return false;
  auto is_wide = [&](uint32_t i) { return nodes[i].count == 0 ? !odd[i] : i == 0; };
  uint32_t leafStart[4] = {}, wideStart[4] = {};
  parallel_for(kRunnerParts,
      [&](uint32_t w) {
        const Slice sl = quarter_slice(nodeCount, w);
        uint32_t leaves = 0, wides = 0;
        for (uint32_t i = sl.begin; i < sl.end; ++i) leaves += nodes[i].count != 0, wides += is_wide(i);
        leafStart[w & 3] = leaves, wideStart[w & 3] = wides;
      });
  uint32_t leaves = 0, wideCount = 0;
  for (int w = 0; w < 4; ++w) {
    const uint32_t l = leafStart[w], c = wideStart[w];
    leafStart[w] = leaves, wideStart[w] = wideCount;
    leaves += l, wideCount += c;
  }
  Triangle* tris = scratch.array<Triangle>(leaves);
  Wide* wide = scratch.array<Wide>(wideCount);
  if (!tris || !wide) return false;
  parallel_for(kRunnerParts,
      [&](uint32_t w) {
        const Slice sl = quarter_slice(nodeCount, w);
        uint32_t block = leafStart[w & 3], at = wideStart[w & 3];
        for (uint32_t i = sl.begin; i < sl.end; ++i) {
          if (is_wide(i)) wideIndex[i] = at++;
          if (nodes[i].count == 0) continue;
          uint32_t faces[4];
          for (uint32_t lane = 0; lane < nodes[i].count; ++lane) faces[lane] = refs[nodes[i].first + lane].face;
          fill_block(tris[block], m, faces, nodes[i].count);
          nodes[i].first = block++;  // the leaf now names its block
        }
      });
  // Folding: each wide node takes the children of its binary node's two children (or the
  // children themselves where they are leaves).
  parallel_for(kRunnerParts,
      [&](uint32_t w) {
        const Slice sl = quarter_slice(nodeCount, w);
        for (uint32_t i = sl.begin; i < sl.end; ++i) {
          if (!is_wide(i)) continue;
          Wide& wn = wide[wideIndex[i]];
          wn.lanes = 0;
          int lane = 0;
          auto add = [&](uint32_t index) {
            const Node& c = nodes[index];
            for (int a = 0; a < 3; ++a) wn.lo[a][lane] = c.lo[a], wn.hi[a][lane] = c.hi[a];
            wn.lanes |= 1u << lane;
            wn.leaf[lane] = c.count != 0;
            wn.child[lane] = c.count ? c.first : wideIndex[index];
            ++lane;
          };
          const Node& n = nodes[i];
          if (n.count) {
            add(i);  // a root that is a leaf
          } else {
            for (uint32_t c = n.first; c < n.first + 2; ++c) {
              if (nodes[c].count) {
                add(c);
              } else {
                add(nodes[c].first);
                add(nodes[c].first + 1);
              }
            }
          }
          for (; lane < 4; ++lane) {
            for (int a = 0; a < 3; ++a) wn.lo[a][lane] = wn.hi[a][lane] = 0.0f;
            wn.leaf[lane] = 0, wn.child[lane] = 0;
          }
        }
      });
  out.wide = scratch.keep(wide), out.tris = scratch.keep(tris);
  out.wideCount = wideCount, out.binaryCount = nodeCount;
  return true;
}

}  // namespace

ShadowCaster::~ShadowCaster() { release(); }

void ShadowCaster::release() {
  release_block(triangles_), release_block(wide_), release_block(alwaysBlocks_);
  triangles_ = nullptr, wide_ = nullptr, alwaysBlocks_ = nullptr;
  for (int k = 0; k < 3; ++k) {
    release_block(alwaysWide_[k]), release_block(alwaysTris_[k]);
    alwaysWide_[k] = nullptr, alwaysTris_[k] = nullptr;
    alwaysBlockCount_[k] = 0;
  }
  wideCount_ = 0;
  nodeCount_ = 0;
  alwaysCount_[0] = alwaysCount_[1] = alwaysCount_[2] = 0;
}

bool ShadowCaster::build(const MeshStore& m, const Lights& lights, bool bruteForce) {
  release();
  mesh_ = &m;
  maxRay_ = 0.0f;
  batchSize_ = m.faceCount < kParallelMeshFaces ? 4 : 1;
  for (int k = 0; k < 3; ++k) {
    lights_[k] = {lights.positions[k].v[0], lights.positions[k].v[1], lights.positions[k].v[2]};
    for (int c = 0; c < 3; ++c) q1_[k][c] = lights.table[k].q1[c], q3_[k][c] = lights.table[k].q3[c];
  }
  if (bruteForce || m.faceCount == 0) return true;
  const uint32_t n = m.faceCount;
  ScratchScope scratch;
  Ref* refs = scratch.array<Ref>(n);
  // Bit k: always tested for light k; bit 3: in the hierarchy. 0: never tested.
  uint8_t* kind = scratch.array<uint8_t>(n);
  uint32_t* always = scratch.array<uint32_t>(3 * size_t(n));
  float* bigPads = scratch.array<float>(3 * size_t(n));  // the padding of an always-tested face, < 0: none
  if (!refs || !kind || !always || !bigPads) return false;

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
  // gathered at its start in the faces' order.
  uint32_t held[4] = {};
  parallel_for(kRunnerParts,
      [&](uint32_t w) {
        const Slice sl = quarter_slice(n, w);
        uint32_t at = sl.begin;
        for (uint32_t f = sl.begin; f < sl.end; ++f) {
          const Face& face = m.faces[f];
          kind[f] = 0;
          // Faces naming vertices past the count are never tested.
          if (face.a >= m.vertexCount || face.b >= m.vertexCount || face.c >= m.vertexCount) continue;
          const Vec3 c[3] = {m.screenVertices[face.a], m.screenVertices[face.b], m.screenVertices[face.c]};
          double pad = 0;
          uint8_t bits = 0;
          const bool finite = finite3(c[0]) && finite3(c[1]) && finite3(c[2]);
          const PaddedFace padded = padded_face(c[0], c[1], c[2]);
          for (int k = 0; k < 3; ++k) {
            const double p = finite ? light_padding(padded, lights_[k], maxRay_) : -1.0;
            if (p < 0 || p > kMaxPadding) {
              bits |= uint8_t(1u << k);
              bigPads[size_t(k) * n + f] = float(p);
            } else {
              pad = std::max(pad, p);
            }
          }
          if (bits != 7) bits |= 8;
          kind[f] = bits;
          if (bits & 8) set_ref(refs[at++], m, f, pad);
        }
        held[w & 3] = at - sl.begin;
      });
  uint32_t boxed = held[0];
  for (uint32_t w = 1; w < 4; ++w) {
    std::memmove(refs + boxed, refs + quarter_slice(n, w).begin, held[w] * sizeof(Ref));
    boxed += held[w];
  }
  for (uint32_t f = 0; f < n; ++f) {
    if (!(kind[f] & 7)) continue;
    for (int k = 0; k < 3; ++k)
      if (kind[f] & (1u << k)) always[size_t(k) * n + alwaysCount_[k]++] = f;
  }
  Tree tree;
  if (boxed && !build_tree(m, refs, boxed, scratch, tree)) return false;
  wide_ = tree.wide, triangles_ = tree.tris, wideCount_ = tree.wideCount, nodeCount_ = tree.binaryCount;
  // Light k's faces that only a large padding holds: a tree of their own, searched by light k's
  // rays alone (refs is free again).
  for (int k = 0; k < 3; ++k) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < alwaysCount_[k]; ++i) {
      const uint32_t f = always[size_t(k) * n + i];
      const double pad = bigPads[size_t(k) * n + f];
      if (pad >= 0) set_ref(refs[count++], m, f, pad);
    }
    Tree t;
    if (count && !build_tree(m, refs, count, scratch, t)) return false;
    alwaysWide_[k] = t.wide, alwaysTris_[k] = t.tris;
  }
  // Light k's faces with no padding at all, in blocks of four from alwaysBlocks_ +
  // alwaysFirst_[k]: tested for every ray of the light.
  uint32_t unbounded[3] = {0, 0, 0}, blockCount = 1;
  for (int k = 0; k < 3; ++k) {
    uint32_t* list = always + size_t(k) * n;
    for (uint32_t i = 0; i < alwaysCount_[k]; ++i)
      if (bigPads[size_t(k) * n + list[i]] < 0) list[unbounded[k]++] = list[i];
    blockCount += (unbounded[k] + 3) / 4;
  }
  Triangle* packed = scratch.array<Triangle>(blockCount);
  if (!packed) return false;
  for (uint32_t k = 0, at = 0; k < 3; ++k) {
    alwaysFirst_[k] = at;
    alwaysBlockCount_[k] = (unbounded[k] + 3) / 4;
    for (uint32_t i = 0; i < alwaysBlockCount_[k]; ++i)
      fill_block(packed[at++], m, always + size_t(k) * n + 4 * i, std::min(4u, unbounded[k] - 4 * i));
  }
  alwaysBlocks_ = scratch.keep(packed);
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

// The ray/triangle test on the four lanes of a leaf, leaving out the pixel's own face.
// Returns the lanes that hit, bit i for lane i.
inline int test_leaf(const Triangle& t, const __m128 o[3], const __m128 d[3], __m128 tMax, uint32_t skip) {
  __m128 tt;
  const int hits = ray_hits_triangles4<false>(o, d, t.tri, tMax, tt);
  if (hits == 0) return 0;
  const __m128i own = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(t.face)), _mm_set1_epi32(int(skip)));
  return hits & ~_mm_movemask_ps(_mm_castsi128_ps(own));
}

}  // namespace

bool ShadowCaster::blocked(int k, const Vec3& dir, float tMax, uint32_t face, uint32_t* hint) const {
  if (!alwaysBlocks_ || !(tMax <= maxRay_)) return blocked_brute(k, dir, tMax, face);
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
  auto leaf_blocks = [&](const Triangle& t) {
    const int hits = test_leaf(t, o4, d4, tMax4, face);
    if (hits && hint) *hint = t.face[__builtin_ctz(unsigned(hits))];
    return hits != 0;
  };
  // Four boxes at once: the lanes whose boxes the stretched segment meets, and their entry t.
  const __m128 inv[3] = {_mm_set1_ps(finite_inverse(dir.x)), _mm_set1_ps(finite_inverse(dir.y)),
                         _mm_set1_ps(finite_inverse(dir.z))};
  const __m128 tHi = _mm_set1_ps(tMax * kShadowSegmentStretch);
  auto boxes_met = [&](const Wide& w, __m128& in) {
    in = _mm_setzero_ps();
    __m128 out = tHi;
    for (int a = 0; a < 3; ++a) {
      const __m128 t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(w.lo[a]), o4[a]), inv[a]);
      const __m128 t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(w.hi[a]), o4[a]), inv[a]);
      in = _mm_max_ps(in, _mm_min_ps(t0, t1));
      out = _mm_min_ps(out, _mm_max_ps(t0, t1));
    }
    return unsigned(_mm_movemask_ps(_mm_cmple_ps(in, out))) & w.lanes;
  };
  __m128 in;
  for (uint32_t i = alwaysFirst_[k]; i < alwaysFirst_[k] + alwaysBlockCount_[k]; ++i)
    if (leaf_blocks(alwaysBlocks_[i])) return true;
  auto search = [&](const Wide* tree, const Triangle* tris) {
    uint32_t stack[4 * kStackSize];
    int top = 0;
    stack[top++] = 0;
    while (top) {
      const Wide& w = tree[stack[--top]];
      const unsigned hits = boxes_met(w, in);
      if (!hits) continue;
      alignas(16) float entry[4];
      _mm_store_ps(entry, in);
      // Leaves at once, inner children nearest first.
      int inner[4], count = 0;
      for (unsigned m = hits; m; m &= m - 1) {
        const int lane = __builtin_ctz(m);
        if (w.leaf[lane]) {
          if (leaf_blocks(tris[w.child[lane]])) return true;
        } else {
          insert_by_entry(inner, count, lane, entry);
        }
      }
      for (int i = 0; i < count; ++i) stack[top++] = w.child[inner[i]];
    }
    return false;
  };
  return (wide_ && search(wide_, triangles_)) || (alwaysWide_[k] && search(alwaysWide_[k], alwaysTris_[k]));
}

unsigned ShadowCaster::blocked4(int k, const Vec3 dir[4], const float tMax[4], int count, uint32_t face,
                                uint32_t* hint) const {
  unsigned result = 0, active = 0;
  const MeshStore& m = *mesh_;
  const Vec3& o = lights_[k];
  for (int r = 0; r < count; ++r) {
    if (!alwaysBlocks_ || !(tMax[r] <= maxRay_)) {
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
  const __m128i own = _mm_set1_epi32(int(face));
  // The open rays of `rays` against a leaf's four faces; a blocker ends a ray's search. The
  // parts of the ray/triangle test that depend on the origin alone (s = O - c0, q = s x e1 and
  // e2.q) are worked out once for all the rays; each ray then goes through the very operations
  // of ray_hits_triangles4 on the very values, so its answers are that test's to the bit.
  auto leaf = [&](const Triangle& t, unsigned rays) {
    const Triangles4& tri = t.tri;
    const __m128 e1x = _mm_load_ps(tri.c[3]), e1y = _mm_load_ps(tri.c[4]), e1z = _mm_load_ps(tri.c[5]);
    const __m128 e2x = _mm_load_ps(tri.c[6]), e2y = _mm_load_ps(tri.c[7]), e2z = _mm_load_ps(tri.c[8]);
    const __m128 sx = _mm_sub_ps(o4[0], _mm_load_ps(tri.c[0])), sy = _mm_sub_ps(o4[1], _mm_load_ps(tri.c[1])),
                 sz = _mm_sub_ps(o4[2], _mm_load_ps(tri.c[2]));
    // q and e2.q once the first ray needs them: most tests end on u.
    __m128 qx = _mm_setzero_ps(), qy = qx, qz = qx, tq = qx;
    bool haveQ = false;
    const int others = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(t.face)), own)));
    for (unsigned left = rays & active; left; left &= left - 1) {
      const int r = __builtin_ctz(left);
      const __m128* d = d4[r];
      const __m128 px = _mm_sub_ps(_mm_mul_ps(d[1], e2z), _mm_mul_ps(d[2], e2y));
      const __m128 py = _mm_sub_ps(_mm_mul_ps(d[2], e2x), _mm_mul_ps(d[0], e2z));
      const __m128 pz = _mm_sub_ps(_mm_mul_ps(d[0], e2y), _mm_mul_ps(d[1], e2x));
      const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, px), _mm_mul_ps(e1y, py)), _mm_mul_ps(e1z, pz));
      const __m128 inv = rcp_estimate4(det);
      const __m128 u = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, px), _mm_mul_ps(sy, py)), _mm_mul_ps(sz, pz)), inv);
      __m128 pass = _mm_and_ps(_mm_cmpgt_ps(u, _mm_set1_ps(-0.0001f)), _mm_cmple_ps(u, _mm_set1_ps(1.0001f)));
      if (_mm_movemask_ps(pass) == 0) continue;
      if (!haveQ) {
        qx = _mm_sub_ps(_mm_mul_ps(sy, e1z), _mm_mul_ps(sz, e1y));
        qy = _mm_sub_ps(_mm_mul_ps(sz, e1x), _mm_mul_ps(sx, e1z));
        qz = _mm_sub_ps(_mm_mul_ps(sx, e1y), _mm_mul_ps(sy, e1x));
        tq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, qx), _mm_mul_ps(e2y, qy)), _mm_mul_ps(e2z, qz));
        haveQ = true;
      }
      const __m128 v = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(d[0], qx), _mm_mul_ps(d[1], qy)), _mm_mul_ps(d[2], qz)), inv);
      pass = _mm_and_ps(pass, _mm_and_ps(_mm_cmpgt_ps(v, _mm_set1_ps(-0.0001f)),
                                         _mm_cmple_ps(_mm_add_ps(u, v), _mm_set1_ps(1.0001f))));
      if (_mm_movemask_ps(pass) == 0) continue;
      const __m128 tr = _mm_mul_ps(tq, inv);
      pass = _mm_and_ps(pass, _mm_and_ps(_mm_cmpgt_ps(tr, _mm_set1_ps(0.000001f)), _mm_cmple_ps(tr, tMax4[r])));
      const int hits = _mm_movemask_ps(pass) & others;
      if (!hits) continue;
      *hint = t.face[__builtin_ctz(unsigned(hits))];
      result |= 1u << r, active &= ~(1u << r);
    }
  };
  for (uint32_t i = alwaysFirst_[k]; active && i < alwaysFirst_[k] + alwaysBlockCount_[k]; ++i) leaf(alwaysBlocks_[i], active);
  // A tree once for the rays still open: the rays share the light, so a node's box corners are
  // taken relative to it once; each child goes on with the rays that meet its box.
  auto search = [&](const Wide* tree, const Triangle* tris) {
    struct Entry {
      uint32_t node, rays;
    };
    Entry stack[4 * kStackSize];
    int top = 0;
    stack[top++] = {0, active};
    while (top && active) {
      const Entry e = stack[--top];
      const unsigned open = e.rays & active;
      if (!open) continue;
      const Wide& w = tree[e.node];
      __m128 lo[3], hi[3];
      for (int a = 0; a < 3; ++a) lo[a] = _mm_sub_ps(_mm_load_ps(w.lo[a]), o4[a]), hi[a] = _mm_sub_ps(_mm_load_ps(w.hi[a]), o4[a]);
      unsigned laneRays[4] = {0, 0, 0, 0}, met = 0;
      __m128 nearest = _mm_set1_ps(3e38f);
      for (unsigned left = open; left; left &= left - 1) {
        const int r = __builtin_ctz(left);
        __m128 in = _mm_setzero_ps(), out = tHi[r];
        for (int a = 0; a < 3; ++a) {
          const __m128 t0 = _mm_mul_ps(lo[a], inv[r][a]), t1 = _mm_mul_ps(hi[a], inv[r][a]);
          in = _mm_max_ps(in, _mm_min_ps(t0, t1));
          out = _mm_min_ps(out, _mm_max_ps(t0, t1));
        }
        const __m128 hitLanes = _mm_cmple_ps(in, out);
        const unsigned hits = unsigned(_mm_movemask_ps(hitLanes)) & w.lanes;
        if (!hits) continue;
        nearest = _mm_min_ps(nearest, _mm_or_ps(_mm_and_ps(hitLanes, in), _mm_andnot_ps(hitLanes, nearest)));
        met |= hits;
        for (unsigned h = hits; h; h &= h - 1) laneRays[__builtin_ctz(h)] |= 1u << r;
      }
      if (!met) continue;
      alignas(16) float entry[4];
      _mm_store_ps(entry, nearest);
      // Leaves at once, inner children nearest first.
      int inner[4], n = 0;
      for (unsigned mm = met; mm; mm &= mm - 1) {
        const int lane = __builtin_ctz(mm);
        if (w.leaf[lane]) {
          if (laneRays[lane] & active) leaf(tris[w.child[lane]], laneRays[lane]);
        } else {
          insert_by_entry(inner, n, lane, entry);
        }
      }
      for (int i = 0; i < n; ++i) stack[top++] = {w.child[inner[i]], laneRays[inner[i]]};
    }
  };
  if (active && wide_) search(wide_, triangles_);
  if (active && alwaysWide_[k]) search(alwaysWide_[k], alwaysTris_[k]);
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
  auto flush = [&] {
    unsigned shadowed[3];
    for (int k = 0; k < 3; ++k) {
      Vec3 dirs[4];
      float tMax[4];
      for (int j = 0; j < held; ++j) dirs[j] = batch[j].dir[k], tMax[j] = batch[j].tMax[k];
      shadowed[k] = held == 1 ? unsigned(caster->blocked(k, dirs[0], tMax[0], t.face, &pass->hints[k]))
                              : caster->blocked4(k, dirs, tMax, held, t.face, &pass->hints[k]);
    }
    for (int j = 0; j < held; ++j) {
      const Lit& p = batch[j];
      __m128 colour = _mm_setzero_ps();
      for (int k = 0; k < 3; ++k) {
        if (shadowed[k] & (1u << j)) continue;
        const Vec3& dir = p.dir[k];
        const float delta = dir.x * p.N[0] + dir.y * p.N[1] + dir.z * p.N[2];
        const float d2 = delta * delta;
        const __m128 dl = _mm_set1_ps(delta), d4 = _mm_set1_ps(d2 * d2);
        // min and max as the processor's: a non-number becomes 255, then stays.
        const __m128 c = _mm_min_ps(_mm_add_ps(_mm_mul_ps(dl, _mm_load_ps(caster->q1(k))), _mm_mul_ps(d4, _mm_load_ps(caster->q3(k)))), cap);
        colour = _mm_max_ps(colour, c);
      }
      const __m128i i32 = _mm_cvtps_epi32(colour);
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i32, i32), _mm_setzero_si128());
      px[p.x] = uint32_t(_mm_cvtsi128_si32(bytes)) & 0x00FFFFFFu;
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
