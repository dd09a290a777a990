// Simplification: our own quadric edge collapser (Garland and Heckbert's error quadrics, each
// collapsed vertex placed where the error is least, the link condition kept so the surface
// stays manifold, borders locked), on eight workers for large meshes; and meshoptimizer's
// collapser, which keeps the input's vertices where they are. Every result is checked: one
// with a new defect is not taken.
#include "mesh/simplify.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <bit>
#include <cstring>
#include <memory>

#include "core/memory.h"
#include "core/parallel.h"

namespace tv {
namespace {

using P3 = std::array<double, 3>;

// The figures a simplification must not make worse.
struct Defects {
  uint32_t boundaryEdges = 0, nonManifoldEdges = 0, nonManifoldVertices = 0;
  bool none() const { return boundaryEdges == 0 && nonManifoldEdges == 0 && nonManifoldVertices == 0; }
  bool within(const Defects& d) const {
    return boundaryEdges <= d.boundaryEdges && nonManifoldEdges <= d.nonManifoldEdges &&
           nonManifoldVertices <= d.nonManifoldVertices;
  }
  Defects& operator+=(const Defects& d) {
    boundaryEdges += d.boundaryEdges, nonManifoldEdges += d.nonManifoldEdges, nonManifoldVertices += d.nonManifoldVertices;
    return *this;
  }
};

// The figures at one vertex, from its n faces face(incident[0..n-1]): the edges to higher-numbered
// neighbours that one face uses or three or more do, and whether the faces fall into several
// fans joined across the vertex's edges. Summed over every vertex they are the mesh check's.
struct VertexDefects {
  std::vector<uint32_t> other, fan;  // per incident face: its two other corners; its fan

  template <class FaceOf>
  void add(uint32_t v, FaceOf face, const uint32_t* incident, uint32_t n, Defects& d) {
    if (n == 0) return;
    other.resize(size_t(n) * 2);
    fan.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      const Face c = face(incident[i]);
      const int k = c.a == v ? 0 : c.b == v ? 1 : 2;
      other[2 * i] = c[(k + 1) % 3], other[2 * i + 1] = c[(k + 2) % 3];
      fan[i] = i;
    }
    auto root = [&](uint32_t i) {
      while (fan[i] != i) i = fan[i] = fan[fan[i]];
      return i;
    };
    for (uint32_t i = 0; i < 2 * n; ++i) {
      const uint32_t w = other[i];
      uint32_t uses = 0, first = UINT32_MAX;
      for (uint32_t j = 0; j < 2 * n; ++j)
        if (other[j] == w) {
          ++uses;
          if (first == UINT32_MAX) first = j;
          else fan[root(j / 2)] = root(first / 2);
        }
      if (first != i || w < v) continue;  // each edge once, at its lower end
      d.boundaryEdges += uses == 1;
      d.nonManifoldEdges += uses >= 3;
    }
    uint32_t fans = 0;
    for (uint32_t i = 0; i < n; ++i) fans += root(i) == i;
    d.nonManifoldVertices += fans > 1;
  }
};

// --- the quadric edge collapser ---------------------------------------------------------------

// Garland and Heckbert's error quadric: the sum of squared distances to the planes of the faces
// merged into a vertex, and their number (so the error can be read as a mean distance). Every
// plane counts once, whatever its face's area: weighting by area let thin parts of the heart
// collapse early (4.3e-3 of the diagonal at 0.1 against 3.2e-3).
struct Quadric {
  double a00 = 0, a01 = 0, a02 = 0, a11 = 0, a12 = 0, a22 = 0, b0 = 0, b1 = 0, b2 = 0, c = 0, w = 0;
  void add_plane(const double n[3], double d, double weight) {
    a00 += weight * n[0] * n[0], a01 += weight * n[0] * n[1], a02 += weight * n[0] * n[2];
    a11 += weight * n[1] * n[1], a12 += weight * n[1] * n[2], a22 += weight * n[2] * n[2];
    b0 += weight * d * n[0], b1 += weight * d * n[1], b2 += weight * d * n[2];
    c += weight * d * d, w += weight;
  }
  Quadric& operator+=(const Quadric& q) {
    a00 += q.a00, a01 += q.a01, a02 += q.a02, a11 += q.a11, a12 += q.a12, a22 += q.a22;
    b0 += q.b0, b1 += q.b1, b2 += q.b2, c += q.c, w += q.w;
    return *this;
  }
  double eval(const P3& x) const {
    const double v = x[0] * (a00 * x[0] + 2 * (a01 * x[1] + a02 * x[2] + b0)) +
                     x[1] * (a11 * x[1] + 2 * (a12 * x[2] + b1)) + x[2] * (a22 * x[2] + 2 * b2) + c;
    return v > 0 ? v : 0;
  }
  // The point of least error, when the planes pin it down.
  bool optimum(P3& x) const {
    const double m00 = a11 * a22 - a12 * a12, m01 = a02 * a12 - a01 * a22, m02 = a01 * a12 - a02 * a11;
    const double det = a00 * m00 + a01 * m01 + a02 * m02;
    const double scale = a00 + a11 + a22;
    // Planes that are nearly parallel leave the point free along them: take an edge point then.
    if (!(std::fabs(det) > 1e-9 * scale * scale * scale)) return false;
    const double m11 = a00 * a22 - a02 * a02, m12 = a01 * a02 - a00 * a12, m22 = a00 * a11 - a01 * a01;
    const double k = -1.0 / det;
    x = {k * (m00 * b0 + m01 * b1 + m02 * b2), k * (m01 * b0 + m11 * b1 + m12 * b2),
         k * (m02 * b0 + m12 * b1 + m22 * b2)};
    return true;
  }
};

P3 sub(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
P3 cross(const P3& a, const P3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The faces of a vertex: `count` face numbers at `at`, with room for `room`.
struct FaceList {
  uint32_t* at = nullptr;
  uint32_t count = 0, room = 0;
  uint32_t* begin() const { return at; }
  uint32_t* end() const { return at + count; }
  uint32_t size() const { return count; }
  bool empty() const { return count == 0; }
  uint32_t operator[](size_t i) const { return at[i]; }
};

// Where a collapser puts the lists that outgrow their room: blocks that stay where they are,
// so every list keeps its place while others grow.
class ListArena {
 public:
  uint32_t* take(uint32_t n) {
    if (n > left_) {
      const size_t size = std::max<size_t>(kBlock, n);
      blocks_.push_back(std::make_unique_for_overwrite<uint32_t[]>(size));
      next_ = blocks_.back().get();
      left_ = size;
    }
    uint32_t* p = next_;
    next_ += n, left_ -= n;
    return p;
  }

 private:
  static constexpr size_t kBlock = 1u << 14;
  std::vector<std::unique_ptr<uint32_t[]>> blocks_;
  uint32_t* next_ = nullptr;
  size_t left_ = 0;
};

// The mesh as the collapser changes it. Vertices keep their numbers; a removed vertex or face
// is marked dead.
struct Work {
  std::vector<P3> pos;
  std::vector<Face> faces;
  std::vector<uint8_t> faceDead;
  std::vector<Quadric> q;
  std::vector<FaceList> vfaces;  // live faces of each vertex (dead ones dropped lazily)
  std::vector<uint32_t> lists;   // where the lists start out, each with room to grow
  std::vector<uint8_t> locked;   // border and non-manifold vertices: never moved or removed
  std::vector<uint32_t> group;   // the part a vertex belongs to, kSeam where its faces lie in several
  std::vector<uint8_t> vdead;
  std::vector<uint8_t> moved;    // placed anew by a collapse (the others keep their exact input position)
  std::vector<uint32_t> stamp;   // bumped by every change of the vertex
};
constexpr uint32_t kSeam = UINT32_MAX;

// 16 bytes. A float that is not negative orders as its bits do, so the queue below sorts by
// the cost's bits as an integer.
struct Candidate {
  uint64_t key;       // the cost's bits over u (which goes)
  uint32_t v;         // stays
  uint16_t su, sv;    // the low bits of the stamps the cost was worked out with
  static uint64_t key_of(float cost, uint32_t u) {
    uint32_t bits;
    std::memcpy(&bits, &cost, sizeof bits);
    return uint64_t(bits) << 32 | u;
  }
  uint32_t u() const { return uint32_t(key); }
};
static_assert(sizeof(Candidate) == 16);

// The candidates, cheapest first, in a radix queue: bucket i > 0 holds the costs whose highest
// bit apart from the last cost taken is bit i - 1, bucket 0 those equal to it. A collapse only
// merges quadrics, so the costs it queues are hardly ever below the one just taken (one that is
// counts as equal to it): each candidate is appended, moved down a few buckets, and taken, with
// no walk of a tree and no jump the branch predictor must guess.
class CandidateQueue {
 public:
  bool empty() const { return size_ == 0; }
  // Every candidate queued, in an order that depends on the queue's contents alone.
  template <class Fn>
  void for_each(Fn fn) const {
    for (const std::vector<Candidate>& b : bucket_)
      for (const Candidate& c : b) fn(c);
  }
  void push(const Candidate& c) {
    bucket_[index(cost(c))].push_back(c);
    ++size_;
  }
  // The cheapest candidate; the queue must not be empty.
  Candidate pop() {
    if (bucket_[0].empty()) {
      size_t i = 1;
      while (bucket_[i].empty()) ++i;
      std::vector<Candidate>& b = bucket_[i];
      uint32_t least = UINT32_MAX;
      for (const Candidate& c : b) least = std::min(least, cost(c));
      last_ = least;
      for (const Candidate& c : b) bucket_[index(cost(c))].push_back(c);
      b.clear();
    }
    const Candidate c = bucket_[0].back();
    bucket_[0].pop_back();
    --size_;
    return c;
  }

 private:
  static uint32_t cost(const Candidate& c) { return uint32_t(c.key >> 32); }
  size_t index(uint32_t key) const { return key <= last_ ? 0 : size_t(32 - std::countl_zero(key ^ last_)); }

  std::vector<Candidate> bucket_[33];
  uint32_t last_ = 0;
  size_t size_ = 0;
};

class Collapser {
 public:
  // Lists that outgrow their room move to `arena`, which must outlive the work.
  Collapser(Work& w, uint32_t group, double maxError, ListArena& arena)
      : w_(w), group_(group), maxError_(maxError), arena_(arena) {}

  bool active(uint32_t v) const { return group_ == kAllGroups || w_.group[v] == group_; }

  // The candidate for edge a-b, when it can collapse in this run.
  bool candidate(uint32_t a, uint32_t b, Candidate& c) const {
    if (!active(a) || !active(b) || (w_.locked[a] && w_.locked[b])) return false;
    uint32_t u = a, v = b;
    // The locked end stays; otherwise the higher number goes.
    if (w_.locked[u] || (!w_.locked[v] && u < v)) std::swap(u, v);
    P3 x;
    const float cost = float(place(u, v, x));
    if (!std::isfinite(cost)) return false;  // a corner off at infinity or not a number: left alone
    c = {Candidate::key_of(cost, u), v, uint16_t(w_.stamp[u]), uint16_t(w_.stamp[v])};
    return true;
  }

  // Queues the edge a-b when it can collapse in this run.
  void consider(uint32_t a, uint32_t b) {
    Candidate c;
    if (candidate(a, b, c)) heap_.push(c);
  }

  // Whether c was worked out with u and v as they are. A removed vertex had its stamp bumped
  // too. A stamp that wrapped round to the same low bits only lets a stale cost through: the
  // collapse itself is still checked and placed afresh (and a removed vertex has no faces left
  // to collapse).
  bool current(const Candidate& c) const {
    return uint16_t(w_.stamp[c.u()]) == c.su && uint16_t(w_.stamp[c.v]) == c.sv;
  }

  // Queues the edges from v to the corners after it in its live faces that `wanted` picks.
  template <class Wanted>
  void queue_edges(uint32_t v, Wanted wanted) {
    if (w_.vdead[v]) return;
    for (uint32_t f : w_.vfaces[v]) {
      if (w_.faceDead[f]) continue;
      const Face& fc = w_.faces[f];
      const uint32_t next = fc[0] == v ? fc[1] : fc[1] == v ? fc[2] : fc[0];
      if (wanted(next)) consider(v, next);
    }
  }

  // Queues the edges of the vertices begin .. end - 1 that this run may collapse.
  void seed(uint32_t begin, uint32_t end) {
    for (uint32_t v = begin; v < end; ++v) queue_edges(v, [v](uint32_t next) { return next > v; });
  }

  // Takes over the candidates another run left that are still current: a part's, for the run
  // over the whole mesh, which then only needs seed_seam.
  void take_over(const Collapser& part) {
    part.heap_.for_each([&](const Candidate& c) {
      if (current(c)) heap_.push(c);
    });
  }

  // Queues the edges at the seam's vertices begin .. end - 1: one to a part's vertex from the
  // seam's end, one between two seam vertices from the lower number.
  void seed_seam(uint32_t begin, uint32_t end) {
    for (uint32_t v = begin; v < end; ++v)
      queue_edges(v, [&](uint32_t next) { return next > v || w_.group[next] != kSeam; });
  }

  // Collapses the cheapest edges until `remove` faces are gone or no edge is left within the
  // bound; returns the faces removed.
  uint32_t run(uint32_t remove) {
    uint32_t removed = 0;
    while (removed < remove && !heap_.empty()) {
      const Candidate c = heap_.pop();
      const uint32_t u = c.u();
      if (!current(c)) continue;
      P3 x;
      double weight;
      const double cost = place(u, c.v, x, &weight);
      const double error = weight > 0 ? std::sqrt(cost / weight) : 0;
      if (error > maxError_) continue;
      const uint32_t n = collapse(u, c.v, x);
      if (n == 0) continue;
      removed += n;
      reached_ = std::max(reached_, error);
    }
    return removed;
  }

  double reached() const { return reached_; }
  static constexpr uint32_t kAllGroups = UINT32_MAX - 1;

 private:
  // Where u and v meet, and the error there.
  double place(uint32_t u, uint32_t v, P3& x, double* weight = nullptr) const {
    Quadric s = w_.q[u];
    s += w_.q[v];
    if (weight) *weight = s.w;
    if (w_.locked[v]) {
      x = w_.pos[v];
      return s.eval(x);
    }
    if (s.optimum(x)) return s.eval(x);
    const P3& a = w_.pos[u];
    const P3& b = w_.pos[v];
    const P3 mid = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
    double best = s.eval(b);
    x = b;
    for (const P3& p : {mid, a}) {
      const double e = s.eval(p);
      if (e < best) best = e, x = p;
    }
    return best;
  }

  void live_faces(uint32_t v) {
    FaceList& l = w_.vfaces[v];
    l.count = uint32_t(std::remove_if(l.begin(), l.end(), [&](uint32_t f) { return w_.faceDead[f] != 0; }) - l.begin());
  }

  // Would moving corner `moved` of face f to x keep the face's side and a usable shape?
  bool keeps_face(const Face& f, uint32_t moved, const P3& x) const {
    P3 p[3], q[3];
    for (int k = 0; k < 3; ++k) p[k] = q[k] = w_.pos[f[k]];
    for (int k = 0; k < 3; ++k)
      if (f[k] == moved) q[k] = x;
    const P3 before = cross(sub(p[1], p[0]), sub(p[2], p[0]));
    const P3 after = cross(sub(q[1], q[0]), sub(q[2], q[0]));
    const double la = dot(after, after), lb = dot(before, before);
    // Turning more than about 78 degrees, or losing nearly all area, folds the surface.
    return la > 1e-12 * lb && dot(before, after) > 0.2 * std::sqrt(la * lb);
  }

  // Collapses u into v at x; returns the faces removed, 0 when the collapse would break the
  // surface (the link condition: the vertices next to both u and v are exactly the third
  // corners of the faces on edge u-v) or fold a face over.
  uint32_t collapse(uint32_t u, uint32_t v, const P3& x) {
    live_faces(u);
    live_faces(v);
    nu_.clear(), nv_.clear(), opposite_.clear();
    for (uint32_t f : w_.vfaces[u]) {
      const Face& fc = w_.faces[f];
      bool shared = false;
      for (int k = 0; k < 3; ++k) shared |= fc[k] == v;
      for (int k = 0; k < 3; ++k)
        if (fc[k] != u && fc[k] != v) (shared ? opposite_ : nu_).push_back(fc[k]);
      if (!shared && !keeps_face(fc, u, x)) return 0;
    }
    if (opposite_.empty()) return 0;  // no longer an edge
    for (uint32_t f : w_.vfaces[v]) {
      const Face& fc = w_.faces[f];
      bool shared = false;
      for (int k = 0; k < 3; ++k) shared |= fc[k] == u;
      if (shared) continue;
      for (int k = 0; k < 3; ++k)
        if (fc[k] != v) nv_.push_back(fc[k]);
      if (!keeps_face(fc, v, x)) return 0;
    }
    // The lists hold a dozen corners or so: scans beat sorting them.
    auto has = [](const std::vector<uint32_t>& l, uint32_t a) { return std::find(l.begin(), l.end(), a) != l.end(); };
    // The link condition: a vertex next to both u and v that is not a third corner of a face on
    // the edge would pinch the surface there.
    for (uint32_t a : nu_)
      if (has(nv_, a) && !has(opposite_, a)) return 0;
    // What stays around v needs three neighbours at least (no pillow of two faces).
    uint32_t ring[3], distinct = 0;
    for (const std::vector<uint32_t>* l : {&opposite_, &nu_, &nv_})
      for (uint32_t a : *l)
        if (distinct < 3 && std::find(ring, ring + distinct, a) == ring + distinct) ring[distinct++] = a;
    if (distinct < 3) return 0;

    uint32_t removed = 0;
    FaceList& vl = w_.vfaces[v];
    const FaceList& ul = w_.vfaces[u];
    if (vl.count + ul.count > vl.room) {
      const uint32_t room = std::max(2 * vl.room, vl.count + ul.count);
      uint32_t* at = arena_.take(room);
      std::copy(vl.begin(), vl.end(), at);
      vl.at = at, vl.room = room;
    }
    for (uint32_t f : ul) {
      Face& fc = w_.faces[f];
      if (fc.a == v || fc.b == v || fc.c == v) {
        w_.faceDead[f] = 1;
        ++removed;
        continue;
      }
      for (int k = 0; k < 3; ++k)
        if (fc[k] == u) fc[k] = v;
      vl.at[vl.count++] = f;
    }
    w_.vfaces[u].count = 0;
    live_faces(v);
    if (!w_.locked[v]) w_.pos[v] = x, w_.moved[v] = 1;
    w_.q[v] += w_.q[u];
    w_.vdead[u] = 1;
    ++w_.stamp[u], ++w_.stamp[v];
    for (uint32_t f : vl) {
      const Face& fc = w_.faces[f];
      for (int k = 0; k < 3; ++k)
        if (fc[k] == v) consider(v, fc[(k + 1) % 3]);
    }
    return removed;
  }

  Work& w_;
  uint32_t group_;
  double maxError_;
  double reached_ = 0;
  ListArena& arena_;
  CandidateQueue heap_;
  std::vector<uint32_t> nu_, nv_, opposite_;
};

// Whether vertex v is inside a manifold, consistently wound surface: every edge at v has two
// faces walking it once each way (each neighbour is once the corner after v and once the
// corner before it), and the faces make one fan. Border vertices, vertices of edges with more
// than two faces or two faces walking them the same way, and vertices where fans meet are not.
// The faces are those face(l[i]) gives.
template <class FaceOf>
bool regular_vertex(const FaceList& l, FaceOf face, uint32_t v, std::vector<uint32_t>& next, std::vector<uint32_t>& prev,
                    std::vector<uint8_t>& seen) {
  const size_t n = l.size();
  next.resize(n), prev.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Face c = face(l[i]);
    const int k = c.a == v ? 0 : c.b == v ? 1 : 2;
    next[i] = c[(k + 1) % 3], prev[i] = c[(k + 2) % 3];
  }
  // Round the fan: from face i to the face whose corner before v is face i's corner after it.
  size_t i = 0, steps = 0;
  seen.assign(n, 0);
  do {
    size_t j = n;
    for (size_t k = 0; k < n; ++k)
      if (prev[k] == next[i]) {
        if (j != n) return false;  // a second face on the same side of the edge
        j = k;
      }
    if (j == n || seen[j]) return false;
    seen[j] = 1;
    i = j;
    ++steps;
  } while (i != 0);
  if (steps != n) return false;
  // Each neighbour once after v (the walk saw each corner before v exactly once).
  for (size_t a = 0; a < n; ++a)
    for (size_t b = a + 1; b < n; ++b)
      if (next[a] == next[b]) return false;
  return true;
}

// Splits the faces into `parts` (a power of two) groups of about equal size by halving their
// centres along the box's longest side, three times over for eight parts.
std::vector<uint32_t> face_parts(const std::vector<P3>& pos, const Face* faces, uint32_t nf, uint32_t parts) {
  // The centres travel with their faces' numbers, so the splits read them in order; in floats,
  // as only the cut depends on them.
  struct Item {
    float centre[3];
    uint32_t face;
  };
  std::vector<Item> items(nf);
  parallel_for(parts, [&](uint32_t k) {
    const Slice s = part_slice(parts, nf, k);
    for (uint32_t f = s.begin; f < s.end; ++f) {
      const Face& c = faces[f];
      for (int i = 0; i < 3; ++i) items[f].centre[i] = float(pos[c.a][i] + pos[c.b][i] + pos[c.c][i]);
      items[f].face = f;
    }
  });
  std::vector<uint32_t> part(nf, 0);
  // Step by step, range r of `ranges` holds the faces of parts r x parts / ranges onwards; the
  // ranges of one step are cut on threads of their own.
  for (uint32_t ranges = 1; ranges < parts; ranges *= 2)
    parallel_for(ranges, [&](uint32_t r) {
      const Slice s = part_slice(ranges, nf, r);
      float lo[3], hi[3];
      for (int i = 0; i < 3; ++i) lo[i] = hi[i] = items[s.begin].centre[i];
      for (uint32_t f = s.begin; f < s.end; ++f)
        for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], items[f].centre[i]), hi[i] = std::max(hi[i], items[f].centre[i]);
      int axis = 0;
      for (int i = 1; i < 3; ++i)
        if (hi[i] - lo[i] > hi[axis] - lo[axis]) axis = i;
      const uint32_t mid = part_slice(2 * ranges, nf, 2 * r).end;
      std::nth_element(items.begin() + s.begin, items.begin() + mid, items.begin() + s.end, [axis](const Item& a, const Item& b) {
        return a.centre[axis] != b.centre[axis] ? a.centre[axis] < b.centre[axis] : a.face < b.face;
      });
    });
  parallel_for(parts, [&](uint32_t k) {
    const Slice s = part_slice(parts, nf, k);
    for (uint32_t i = s.begin; i < s.end; ++i) part[items[i].face] = k;
  });
  return part;
}

// From this many faces on the mesh is cut into kCollapseParts parts that collapse on their own
// threads, each leaving the vertices it shares with another part alone; a last run over the
// whole mesh then collapses across the seams. The cut depends on the mesh alone, so the result
// does not depend on the threads.
constexpr uint32_t kParallelCollapseFaces = 1u << 14;
constexpr uint32_t kCollapseParts = 8;
// The parts take this share of the collapses their faces are due, so the last run still chooses
// the cheapest of the rest over the whole mesh (with the full share the seams' faces would have
// to go at any cost: 4.6e-5 of the diagonal on the 1M-face tube at 0.1, against 1.5e-5 here).
constexpr double kPartShare = 0.9;

// Garland-Heckbert edge collapse with the optimal placement; positions in units of the box's
// diagonal around its centre.
bool collapse_mesh(const Vec3* vertices, uint32_t nv, const std::vector<uint32_t>& input, double ratio,
                   double maxError, SimplifiedMesh& out, Defects& inputDefects) {
  const uint32_t nf = uint32_t(input.size() / 3);
  const Face* inFaces = reinterpret_cast<const Face*>(input.data());
  // The collapser numbers the vertices and faces part by part, the seam's vertices (and those
  // no face uses) last: each part's threads then read and write their own stretch of every
  // array, instead of sharing cache lines with the others at every step. The passes that
  // prepare the parts run on as many threads.
  const uint32_t parts = nf >= kParallelCollapseFaces ? kCollapseParts : 1;
  // The box: each part's own, then their union, the same whatever the split. A first vertex
  // that is not a number leaves the box none, as it would on one thread.
  std::vector<std::array<double, 6>> partBox(parts);
  parallel_for(parts, [&](uint32_t k) {
    const Slice s = part_slice(parts, nv, k);
    std::array<double, 6> b = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
    if (k == 0) b = {vertices[0].x, vertices[0].y, vertices[0].z, vertices[0].x, vertices[0].y, vertices[0].z};
    for (uint32_t i = s.begin; i < s.end; ++i) {
      const double p[3] = {vertices[i].x, vertices[i].y, vertices[i].z};
      for (int j = 0; j < 3; ++j) b[j] = std::min(b[j], p[j]), b[j + 3] = std::max(b[j + 3], p[j]);
    }
    partBox[k] = b;
  });
  double lo[3] = {partBox[0][0], partBox[0][1], partBox[0][2]}, hi[3] = {partBox[0][3], partBox[0][4], partBox[0][5]};
  for (const std::array<double, 6>& b : partBox)
    for (int j = 0; j < 3; ++j) lo[j] = std::min(lo[j], b[j]), hi[j] = std::max(hi[j], b[j + 3]);
  const double centre[3] = {0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1]), 0.5 * (lo[2] + hi[2])};
  const double diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                    (hi[2] - lo[2]) * (hi[2] - lo[2]));
  if (!(diagonal > 0) || !std::isfinite(diagonal)) return false;
  std::vector<P3> pos(nv);
  parallel_for(parts, [&](uint32_t k) {
    const Slice s = part_slice(parts, nv, k);
    for (uint32_t i = s.begin; i < s.end; ++i)
      pos[i] = {(vertices[i].x - centre[0]) / diagonal, (vertices[i].y - centre[1]) / diagonal,
                (vertices[i].z - centre[2]) / diagonal};
  });

  std::vector<uint32_t> vertexAt(nv), faceAt(nf);    // the input's number of each vertex and face
  std::vector<uint32_t> vertexStart(parts + 2, 0);   // each part's first vertex, then the seam's
  std::vector<uint32_t> faceStart(parts + 1, 0);
  {
    std::vector<uint32_t> part, group(nv, kSeam);
    if (parts > 1) {
      part = face_parts(pos, inFaces, nf, parts);
      for (uint32_t f = 0; f < nf; ++f)
        for (int k = 0; k < 3; ++k) {
          uint32_t& g = group[inFaces[f][k]];
          g = g == kSeam || g == part[f] ? part[f] : parts;
        }
    } else {
      part.assign(nf, 0);
      for (uint32_t f = 0; f < nf; ++f)
        for (int k = 0; k < 3; ++k) group[inFaces[f][k]] = 0;
    }
    for (uint32_t& g : group) g = g == kSeam ? parts : g;
    for (uint32_t g : group) ++vertexStart[g + 1];
    for (uint32_t f : part) ++faceStart[f + 1];
    for (uint32_t k = 0; k <= parts; ++k) vertexStart[k + 1] += vertexStart[k];
    for (uint32_t k = 0; k < parts; ++k) faceStart[k + 1] += faceStart[k];
    std::vector<uint32_t> at(vertexStart.begin(), vertexStart.end() - 1);
    for (uint32_t v = 0; v < nv; ++v) vertexAt[at[group[v]]++] = v;
    at.assign(faceStart.begin(), faceStart.end() - 1);
    for (uint32_t f = 0; f < nf; ++f) faceAt[at[part[f]]++] = f;
  }
  std::vector<uint32_t> number(nv);  // the collapser's number of each input vertex
  Work w;
  w.pos.resize(nv);
  parallel_for(parts, [&](uint32_t k) {
    const Slice s = part_slice(parts, nv, k);
    for (uint32_t i = s.begin; i < s.end; ++i) number[vertexAt[i]] = i, w.pos[i] = pos[vertexAt[i]];
  });
  w.faces.resize(nf);
  parallel_for(parts, [&](uint32_t k) {
    for (uint32_t f = faceStart[k]; f < faceStart[k + 1]; ++f) {
      const Face& c = inFaces[faceAt[f]];
      w.faces[f] = {number[c.a], number[c.b], number[c.c]};
    }
  });
  w.faceDead.assign(nf, 0);
  // Every list starts with room for half as many faces again as it has, and two: enough for
  // most vertices through all their collapses.
  w.vfaces.resize(nv);
  {
    for (const Face& c : w.faces)
      for (int k = 0; k < 3; ++k) ++w.vfaces[c[k]].room;
    size_t total = 0;
    for (FaceList& l : w.vfaces) l.room += l.room / 2 + 2, total += l.room;
    w.lists.resize(total);
    total = 0;
    for (FaceList& l : w.vfaces) l.at = w.lists.data() + total, total += l.room;
    for (uint32_t f = 0; f < nf; ++f)
      for (int k = 0; k < 3; ++k) {
        FaceList& l = w.vfaces[w.faces[f][k]];
        l.at[l.count++] = f;
      }
  }
  w.group.resize(nv);
  for (uint32_t k = 0; k <= parts; ++k)
    std::fill(w.group.begin() + vertexStart[k], w.group.begin() + vertexStart[k + 1], k < parts ? k : kSeam);
  w.locked.assign(nv, 0);
  w.vdead.assign(nv, 0);
  w.moved.assign(nv, 0);
  w.stamp.assign(nv, 0);
  w.q.resize(nv);
  // Each vertex sums the planes of its faces and tests its fan, and the input's defects are
  // counted where it is not regular, on the parts' threads: each part prepares its own
  // vertices and a share of the seam's, then collapses. A part's own faces and vertices change
  // only on its own thread, so the seam's vertices are prepared from the input as it came (the
  // same faces and positions the others start from), while their neighbours move.
  struct Scratch {
    std::vector<uint32_t> next, prev;
    std::vector<uint8_t> seen;
    VertexDefects defects;
  };
  // A face's plane as (normal, offset), all zero where the face has no area.
  using Plane = std::array<double, 4>;
  auto plane_of = [](const P3& a, const P3& b, const P3& e) {
    const P3 n = cross(sub(b, a), sub(e, a));
    const double len = std::sqrt(dot(n, n));
    if (!(len > 0)) return Plane{0, 0, 0, 0};
    const P3 u = {n[0] / len, n[1] / len, n[2] / len};
    return Plane{u[0], u[1], u[2], -dot(u, a)};
  };
  auto prepare = [&w](uint32_t v, auto face, auto plane, Scratch& scratch, Defects& d) {
    const FaceList& l = w.vfaces[v];
    for (uint32_t f : l) {
      const Plane p = plane(f);
      if (p[0] != 0 || p[1] != 0 || p[2] != 0) w.q[v].add_plane(p.data(), p[3], 1.0);
    }
    const P3& p = w.pos[v];
    const bool regular = regular_vertex(l, face, v, scratch.next, scratch.prev, scratch.seen);
    if (!regular) scratch.defects.add(v, face, l.begin(), l.size(), d);
    w.locked[v] = !regular || !(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
  };
  // A part's own faces have their planes worked out once, before its vertices sum them.
  std::vector<Plane> planes(nf);
  auto ownFace = [&w](uint32_t f) { return w.faces[f]; };
  auto ownPlane = [&planes](uint32_t f) -> const Plane& { return planes[f]; };
  auto inputFace = [&](uint32_t f) {
    const Face& c = inFaces[faceAt[f]];
    return Face{number[c.a], number[c.b], number[c.c]};
  };
  auto inputPlane = [&](uint32_t f) {
    const Face& c = inFaces[faceAt[f]];
    return plane_of(pos[c.a], pos[c.b], pos[c.c]);
  };

  const uint32_t remove = nf - uint32_t(std::floor(ratio * double(nf)));
  const uint32_t seamBegin = vertexStart[parts];
  std::vector<ListArena> arenas(parts + 1);
  std::vector<Defects> partDefects(parts);
  std::vector<uint32_t> partRemoved(parts, 0);
  std::vector<double> partReached(parts, 0);
  std::vector<std::unique_ptr<Collapser>> partRuns(parts);
  parallel_for(parts, [&](uint32_t k) {
    Scratch scratch;
    Defects d;
    for (uint32_t f = faceStart[k]; f < faceStart[k + 1]; ++f) {
      const Face& c = w.faces[f];
      planes[f] = plane_of(w.pos[c.a], w.pos[c.b], w.pos[c.c]);
    }
    for (uint32_t v = vertexStart[k]; v < vertexStart[k + 1]; ++v) prepare(v, ownFace, ownPlane, scratch, d);
    const Slice seam = part_slice(parts, nv - seamBegin, k);
    for (uint32_t v = seamBegin + seam.begin; v < seamBegin + seam.end; ++v) prepare(v, inputFace, inputPlane, scratch, d);
    partDefects[k] = d;
    if (parts == 1) return;
    partRuns[k] = std::make_unique<Collapser>(w, k, maxError, arenas[k]);
    Collapser& c = *partRuns[k];
    c.seed(vertexStart[k], vertexStart[k + 1]);
    const uint32_t partFaces = faceStart[k + 1] - faceStart[k];
    partRemoved[k] = c.run(uint32_t(double(partFaces) * (1.0 - ratio) * kPartShare));
    partReached[k] = c.reached();
  });
  uint32_t removed = 0;
  double reached = 0;
  for (uint32_t k = 0; k < parts; ++k) {
    inputDefects += partDefects[k];
    removed += partRemoved[k], reached = std::max(reached, partReached[k]);
  }
  if (removed < remove) {
    Collapser c(w, Collapser::kAllGroups, maxError, arenas[parts]);
    if (parts == 1) {
      c.seed(0, nv);
    } else {
      // The parts' edges keep their costs; only those at the seam are new.
      for (std::unique_ptr<Collapser>& part : partRuns) {
        c.take_over(*part);
        part.reset();
      }
      c.seed_seam(seamBegin, nv);
    }
    removed += c.run(remove - removed);
    reached = std::max(reached, c.reached());
  }

  // The faces in the input's order, their vertices in order of first use.
  std::vector<uint32_t> index(nv, UINT32_MAX);
  std::vector<uint32_t> faceNumber(nf);
  for (uint32_t f = 0; f < nf; ++f) faceNumber[faceAt[f]] = f;
  for (uint32_t input = 0; input < nf; ++input) {
    const uint32_t f = faceNumber[input];
    if (w.faceDead[f]) continue;
    Face fc = w.faces[f];
    for (int k = 0; k < 3; ++k) {
      uint32_t& i = index[fc[k]];
      if (i == UINT32_MAX) {
        i = uint32_t(out.vertices.size());
        const uint32_t original = vertexAt[fc[k]];
        const P3& p = w.pos[fc[k]];
        out.vertices.push_back(!w.moved[fc[k]] ? vertices[original]
                                               : Vec3{float(p[0] * diagonal + centre[0]), float(p[1] * diagonal + centre[1]),
                                                      float(p[2] * diagonal + centre[2])});
        out.source.push_back(original);
      }
      fc[k] = i;
    }
    out.faces.push_back(fc);
  }
  out.error = reached;
  out.changed = removed > 0;
  return true;
}

// The same figures as the mesh check counts them (an edge one face uses, an edge three or more
// use, a vertex whose faces fall into several fans joined across its edges), from each vertex's
// own faces: no sort of the whole mesh, and the vertices split over parts.
Defects defects_of(uint32_t nv, const Face* f, uint32_t nf) {
  std::vector<uint32_t> start(size_t(nv) + 1, 0), incident(size_t(nf) * 3);
  for (uint32_t i = 0; i < nf; ++i)
    for (int k = 0; k < 3; ++k) ++start[f[i][k] + 1];
  for (uint32_t v = 0; v < nv; ++v) start[v + 1] += start[v];
  {
    std::vector<uint32_t> at(start.begin(), start.end() - 1);
    for (uint32_t i = 0; i < nf; ++i)
      for (int k = 0; k < 3; ++k) incident[at[f[i][k]]++] = i;
  }
  const uint32_t parts = nf >= kParallelCollapseFaces ? kCollapseParts : 1;
  std::vector<Defects> part(parts);
  parallel_for(parts, [&](uint32_t p) {
    const Slice s = part_slice(parts, nv, p);
    VertexDefects scratch;
    std::vector<uint32_t> next, prev;
    std::vector<uint8_t> seen;
    Defects d;
    auto face = [f](uint32_t i) { return f[i]; };
    for (uint32_t v = s.begin; v < s.end; ++v) {
      // A vertex inside a manifold, consistently wound surface adds nothing, and that is the
      // cheaper test.
      const FaceList l{&incident[start[v]], start[v + 1] - start[v], start[v + 1] - start[v]};
      if (!l.empty() && regular_vertex(l, face, v, next, prev, seen)) continue;
      scratch.add(v, face, l.begin(), l.size(), d);
    }
    part[p] = d;
  });
  Defects total;
  for (const Defects& d : part) total += d;
  return total;
}

double bbox_diagonal(const Vec3* v, uint32_t nv) {
  if (nv == 0) return 0;
  double lo[3] = {v[0].x, v[0].y, v[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
  for (uint32_t i = 1; i < nv; ++i) {
    const double p[3] = {v[i].x, v[i].y, v[i].z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                   (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

// Keeps the vertices the faces use, in their order, and renumbers the faces.
void compact(const Vec3* vertices, uint32_t nv, SimplifiedMesh& out) {
  std::vector<uint32_t> index(nv, UINT32_MAX);
  for (Face& f : out.faces)
    for (int k = 0; k < 3; ++k) index[f[k]] = 0;
  for (uint32_t i = 0; i < nv; ++i)
    if (index[i] == 0) {
      index[i] = uint32_t(out.source.size());
      out.source.push_back(i);
      out.vertices.push_back(vertices[i]);
    }
  for (Face& f : out.faces)
    for (int k = 0; k < 3; ++k) f[k] = index[f[k]];
}

// meshoptimizer's collapser: input vertices kept in place, borders locked. It avoids folded
// faces but not every pinch of the surface, so a try that adds a defect is followed by one
// that keeps more faces, halving the interval between the least kept share that failed and
// the greatest that passed.
void keep_vertices_simplify(const Vec3* vertices, uint32_t nv, const std::vector<uint32_t>& input, double ratio,
                            double maxError, const Defects& inputDefects, SimplifiedMesh& out) {
  const double diagonal = bbox_diagonal(vertices, nv);
  // Its errors are relative to the largest side of the box, ours to its diagonal.
  const double extent = nv ? meshopt_simplifyScale(&vertices[0].x, nv, sizeof(Vec3)) : 0;
  const double toDiagonal = diagonal > 0 ? extent / diagonal : 0;
  const float targetError = !std::isfinite(maxError) || toDiagonal == 0 ? FLT_MAX : float(maxError / toDiagonal);
  std::vector<uint32_t> result(input.size());
  const size_t faceCount = input.size() / 3;
  // The faces of the best result so far: the input's own until a try keeps the topology.
  std::vector<uint32_t> best(input);
  double bestError = 0;
  constexpr int kTries = 7;
  double failed = ratio, passed = 1.0, keep = ratio;
  for (int attempt = 0; attempt < kTries && !input.empty(); ++attempt, keep = 0.5 * (failed + passed)) {
    const size_t target = size_t(std::floor(keep * double(faceCount))) * 3;
    float error = 0;
    const size_t n = meshopt_simplify(result.data(), input.data(), input.size(), &vertices[0].x, nv, sizeof(Vec3),
                                      target, targetError, meshopt_SimplifyLockBorder, &error);
    if (defects_of(nv, reinterpret_cast<const Face*>(result.data()), uint32_t(n / 3)).within(inputDefects)) {
      best.assign(result.begin(), result.begin() + ptrdiff_t(n));
      bestError = double(error) * toDiagonal;
      if (attempt == 0) break;
      passed = keep;
    } else {
      failed = keep;
      ++out.retries;
    }
  }
  out.faces.resize(best.size() / 3);
  std::copy(best.begin(), best.end(), reinterpret_cast<uint32_t*>(out.faces.data()));
  out.error = bestError;
  out.changed = best.size() != input.size();
  compact(vertices, nv, out);
}

}  // namespace

SimplifiedMesh simplify(const Vec3* vertices, uint32_t nv, const Face* faces, uint32_t nf,
                        const SimplifyOptions& options) {
  std::vector<uint32_t> input;
  input.reserve(size_t(nf) * 3);
  for (uint32_t i = 0; i < nf; ++i) {
    const Face& f = faces[i];
    if (f.a == f.b || f.b == f.c || f.a == f.c || f.a >= nv || f.b >= nv || f.c >= nv) continue;
    input.insert(input.end(), {f.a, f.b, f.c});
  }
  const double ratio = std::clamp(std::isnan(options.ratio) ? 1.0 : options.ratio, 0.0, 1.0);
  const double maxError = options.targetError >= 0 ? options.targetError : INFINITY;
  const Face* in = reinterpret_cast<const Face*>(input.data());
  const uint32_t inFaces = uint32_t(input.size() / 3);
  // The input's figures are needed only when a result has defects at all.
  bool inputKnown = false;
  Defects inputDefects;
  auto input_defects = [&]() -> const Defects& {
    if (!inputKnown) inputDefects = defects_of(nv, in, inFaces), inputKnown = true;
    return inputDefects;
  };
  SimplifiedMesh out;
  if (!options.keepVertices && !input.empty() && collapse_mesh(vertices, nv, input, ratio, maxError, out, inputDefects)) {
    inputKnown = true;
    const Defects d = defects_of(uint32_t(out.vertices.size()), out.faces.data(), uint32_t(out.faces.size()));
    if (d.none() || d.within(input_defects())) return out;
    out = SimplifiedMesh{};
    out.retries = 1;
  }
  keep_vertices_simplify(vertices, nv, input, ratio, maxError, input_defects(), out);
  return out;
}

Simplifying simplify_mesh(MeshStore& s, const SimplifyOptions& options) {
  Progress untold;
  return simplify_mesh(s, options, untold);
}

Simplifying simplify_mesh(MeshStore& s, const SimplifyOptions& options, Progress& progress) {
  Simplifying r;
  r.facesBefore = r.facesAfter = s.faceCount;
  r.verticesBefore = r.verticesAfter = s.vertexCount;
  if (!s.vertices || !s.faces || s.faceCount == 0) return r;
  s.reporter->show_message("Simplify ..");
  MessageGuard clearMessage(*s.reporter);
  if (!progress.at(0, 1)) {
    r.cancelled = true;
    return r;
  }
  const SimplifiedMesh m = simplify(s.vertices, s.vertexCount, s.faces, s.faceCount, options);
  if (!progress.at(1, 1)) {
    r.cancelled = true;
    return r;
  }
  r.error = m.error;
  if (!m.changed) return r;
  const uint32_t nv = uint32_t(m.vertices.size()), nf = uint32_t(m.faces.size());
  const BaseCopy copy = copy_base_arrays(m.vertices.data(), nv, m.faces.data(), nf);
  if (!copy) {
    report_memory_fail(*s.reporter);
    r.memoryFailed = true;
    r.error = 0;
    return r;
  }
  install_base_copy(s, copy);
  r.facesAfter = nf;
  r.verticesAfter = nv;
  r.changed = true;
  return r;
}

}  // namespace tv
