#include "mesh/plane_fill.h"

#include <algorithm>
#include <cmath>

#include "mesh/exact_predicates.h"

namespace tv {
namespace {

// Planes are told apart, and points put on them, within this part of the rim's size: enough
// for coordinates of a transformed file rounded to float, far below any real step.
constexpr double kFlat = 1e-5;
// The corner point must lie within the rim's bounds grown by this part of its size.
constexpr double kCornerMargin = 0.05;
// Rims longer than this are left to the smooth fill (ear clipping is quadratic).
constexpr size_t kMostRim = 600;
// Planes round a rim past this many are not a flat-faced part's.
constexpr size_t kMostPlanes = 6;
// A corner point is sought for rims of at most this many edges, among at most this many planes.
constexpr size_t kMostFanRim = 16, kMostCandidates = 24;

struct Plane {
  D3 n;  // unit normal, the way the faces on it face
  double d;
  double distance(D3 p) const { return dot(n, p) - d; }
};

double length(D3 v) { return std::sqrt(dot(v, v)); }

// A polygon in a plane, as 2D points: the two coordinates other than the normal's largest one,
// in the order that makes a turn about the normal counter-clockwise.
struct Polygon {
  std::vector<uint32_t> ids;
  std::vector<double> x, y;
  int turn(size_t a, size_t b, size_t c) const { return orient2d(x[a], y[a], x[b], y[b], x[c], y[c]); }
};

// Closed segments p0-p1 and q0-q1 have a point in common.
bool segments_meet(const Polygon& p, size_t a0, size_t a1, size_t b0, size_t b1) {
  const int o1 = p.turn(a0, a1, b0), o2 = p.turn(a0, a1, b1), o3 = p.turn(b0, b1, a0), o4 = p.turn(b0, b1, a1);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  auto within = [&](size_t s0, size_t s1, size_t q) {
    return std::min(p.x[s0], p.x[s1]) <= p.x[q] && p.x[q] <= std::max(p.x[s0], p.x[s1]) &&
           std::min(p.y[s0], p.y[s1]) <= p.y[q] && p.y[q] <= std::max(p.y[s0], p.y[s1]);
  };
  return (o1 == 0 && within(a0, a1, b0)) || (o2 == 0 && within(a0, a1, b1)) || (o3 == 0 && within(b0, b1, a0)) ||
         (o4 == 0 && within(b0, b1, a1));
}

bool simple(const Polygon& p) {
  const size_t n = p.ids.size();
  for (size_t i = 0; i < n; ++i) {
    const size_t i1 = (i + 1) % n, i2 = (i + 2) % n;
    // Neighbouring edges may only meet at their shared corner: no turn straight back.
    if (p.turn(i, i1, i2) == 0 && (p.x[i1] - p.x[i]) * (p.x[i2] - p.x[i1]) + (p.y[i1] - p.y[i]) * (p.y[i2] - p.y[i1]) <= 0)
      return false;
    for (size_t j = i + 2; j < n; ++j) {
      if ((j + 1) % n == i) continue;
      if (segments_meet(p, i, i1, j, (j + 1) % n)) return false;
    }
  }
  return true;
}

// Ear clipping of a simple polygon turning `sense` (1 or -1): a strictly convex corner whose
// triangle holds no other corner, inside or on its sides, is cut off in each step. Triangles are
// appended wound against the polygon. False where no ear is left (not reached for a simple one).
bool clip_ears(const Polygon& p, int sense, SeamVector<Face>& out) {
  std::vector<size_t> left(p.ids.size());
  for (size_t i = 0; i < left.size(); ++i) left[i] = i;
  while (left.size() > 3) {
    const size_t n = left.size();
    bool cut = false;
    for (size_t i = 0; i < n && !cut; ++i) {
      const size_t a = left[(i + n - 1) % n], b = left[i], c = left[(i + 1) % n];
      if (p.turn(a, b, c) != sense) continue;
      bool empty = true;
      for (size_t j = 0; j < n && empty; ++j) {
        const size_t q = left[j];
        if (q == a || q == b || q == c) continue;
        empty = !(p.turn(a, b, q) * sense >= 0 && p.turn(b, c, q) * sense >= 0 && p.turn(c, a, q) * sense >= 0);
      }
      if (!empty) continue;
      out.push_back({p.ids[a], p.ids[c], p.ids[b]});
      left.erase(left.begin() + long(i));
      cut = true;
    }
    if (!cut) return false;
  }
  if (p.turn(left[0], left[1], left[2]) != sense) return false;
  out.push_back({p.ids[left[0]], p.ids[left[2]], p.ids[left[1]]});
  return true;
}

// Whether the faces' edges other than the rim's are new to the mesh.
bool new_edges_only(const std::vector<uint32_t>& loop, const SeamVector<Face>& faces, const std::vector<uint64_t>& meshEdges) {
  const size_t n = loop.size();
  SeamVector<uint64_t> rim(n);
  for (size_t i = 0; i < n; ++i) rim[i] = undirected_key(loop[i], loop[(i + 1) % n]);
  std::sort(rim.begin(), rim.end());
  for (const Face& f : faces)
    for (int c = 0; c < 3; ++c) {
      const uint64_t k = undirected_key(f[c], f[(c + 1) % 3]);
      if (!std::binary_search(rim.begin(), rim.end(), k) && std::binary_search(meshEdges.begin(), meshEdges.end(), k)) return false;
    }
  return true;
}

// The rim's bounds and the tolerance for lying on a plane.
struct Bounds {
  D3 lo, hi;
  double size, tolerance;
  bool holds(D3 p, double margin) const {
    return p.x >= lo.x - margin && p.x <= hi.x + margin && p.y >= lo.y - margin && p.y <= hi.y + margin &&
           p.z >= lo.z - margin && p.z <= hi.z + margin;
  }
};

// The point where three planes meet; false where they are near parallel.
bool meet(const Plane& p0, const Plane& p1, const Plane& p2, D3& p) {
  const D3 &a = p0.n, &b = p1.n, &c = p2.n;
  const D3 bc = cross(b, c), ca = cross(c, a), ab = cross(a, b);
  const double det = dot(a, bc);
  if (std::fabs(det) < 0.1) return false;
  p = {(p0.d * bc.x + p1.d * ca.x + p2.d * ab.x) / det, (p0.d * bc.y + p1.d * ca.y + p2.d * ab.y) / det,
       (p0.d * bc.z + p1.d * ca.z + p2.d * ab.z) / det};
  return true;
}

// Two or three planes, each walked by one run of the rim: each run closed in its plane along
// the planes' line or through their corner point.
SeamVector<Face> close_runs(SolidMesh& m, const std::vector<uint32_t>& loop, const std::vector<Plane>& planes,
                            const std::vector<int>& group, const Bounds& bounds, const std::vector<uint64_t>& meshEdges) {
  const size_t n = loop.size();
  const double tolerance = bounds.tolerance;
  if (n < 4) return {};
  auto at = [&m](uint32_t v) { return d3(m.vertices[v]); };
  // Runs of rim edges on one plane, from the start of one; each plane walked by one run.
  size_t start = 0;
  while (start < n && group[(start + n - 1) % n] == group[start]) ++start;
  if (start == n) return {};
  struct Run {
    int plane;
    size_t first, last;  // loop positions of its end vertices (last past first, modulo n)
  };
  std::vector<Run> runs;
  for (size_t k = 0; k < n; ++k) {
    const size_t e = (start + k) % n;
    if (runs.empty() || runs.back().plane != group[e]) runs.push_back({group[e], e, e});
    runs.back().last = (e + 1) % n;
  }
  if (runs.size() != planes.size()) return {};
  // Every vertex inside a run on its plane only, those between runs on both of theirs.
  for (size_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    const Run& next = runs[(r + 1) % runs.size()];
    for (size_t k = run.first;; k = (k + 1) % n) {
      const D3 p = at(loop[k]);
      for (size_t g = 0; g < planes.size(); ++g) {
        const bool on = std::fabs(planes[g].distance(p)) <= tolerance;
        const bool wanted = int(g) == run.plane || (k == run.last && int(g) == next.plane) ||
                            (k == run.first && int(g) == runs[(r + runs.size() - 1) % runs.size()].plane);
        if (on != wanted) return {};
      }
      if (k == run.last) break;
    }
  }
  // Three planes meet in their corner point, which must lie about the rim.
  uint32_t corner = UINT32_MAX;
  Vec3 cornerPoint{};
  if (planes.size() == 3) {
    D3 p;
    if (!meet(planes[0], planes[1], planes[2], p) || !bounds.holds(p, kCornerMargin * bounds.size)) return {};
    cornerPoint = {float(p.x), float(p.y), float(p.z)};
    corner = uint32_t(m.vertices.size());
  }
  // Each run closed in its plane: straight back along the line (two planes), or through the
  // corner point (three); then cut into ears.
  SeamVector<Face> faces;
  for (const Run& run : runs) {
    const Plane& plane = planes[size_t(run.plane)];
    const int axis = std::fabs(plane.n.x) >= std::fabs(plane.n.y) && std::fabs(plane.n.x) >= std::fabs(plane.n.z) ? 0
                     : std::fabs(plane.n.y) >= std::fabs(plane.n.z)                                          ? 1
                                                                                                                 : 2;
    const double along = axis == 0 ? plane.n.x : axis == 1 ? plane.n.y : plane.n.z;
    Polygon poly;
    auto add = [&](uint32_t id, const Vec3& v) {
      const double c[3] = {v.x, v.y, v.z};
      poly.ids.push_back(id);
      poly.x.push_back(c[(axis + 1) % 3]);
      poly.y.push_back(c[(axis + 2) % 3]);
    };
    for (size_t k = run.first;; k = (k + 1) % n) {
      add(loop[k], m.vertices[loop[k]]);
      if (k == run.last) break;
    }
    if (corner != UINT32_MAX) add(corner, cornerPoint);
    if (poly.ids.size() < 3 || !simple(poly)) return {};
    // The rim has its faces on the left, so the hole's polygon turns clockwise about the
    // normal the faces beside it share; a polygon turning the other way is not that hole.
    double twice = 0;
    for (size_t i = 0; i < poly.ids.size(); ++i) {
      const size_t j = (i + 1) % poly.ids.size();
      twice += poly.x[i] * poly.y[j] - poly.x[j] * poly.y[i];
    }
    const int sense = along > 0 ? -1 : 1;
    if (!(twice * sense > 0)) return {};
    if (!clip_ears(poly, sense, faces)) return {};
  }
  if (!new_edges_only(loop, faces, meshEdges)) return {};
  if (corner != UINT32_MAX) m.vertices.push_back(cornerPoint);
  return faces;
}

// Turns in a plane, as seen from the side its normal points to, by the two coordinates other
// than the normal's largest one (exact for the points as stored).
struct Projection {
  int axis, sense;
  explicit Projection(const Plane& p) {
    const double c[3] = {std::fabs(p.n.x), std::fabs(p.n.y), std::fabs(p.n.z)};
    axis = c[0] >= c[1] && c[0] >= c[2] ? 0 : c[1] >= c[2] ? 1 : 2;
    sense = (axis == 0 ? p.n.x : axis == 1 ? p.n.y : p.n.z) > 0 ? 1 : -1;
  }
  static double coord(const Vec3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
  int turn(const Vec3& a, const Vec3& b, const Vec3& c) const {
    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
    return sense * orient2d(coord(a, u), coord(a, w), coord(b, u), coord(b, w), coord(c, u), coord(c, w));
  }
};

// One plane, whichever way it faces.
bool same_plane(const Plane& p, const Plane& q, double tolerance) {
  const double c = dot(p.n, q.n);
  return std::fabs(c) > 1 - 1e-9 && std::fabs(p.d - (c > 0 ? q.d : -q.d)) <= tolerance;
}

// The hole as what is left of a corner cut off a flat-faced part: first the ears of the rim
// that lie in the plane of a face beside them, turning the hole's way, are closed flat; then a
// corner point is sought where three planes meet (those of the faces beside the rim, or one
// through three rim vertices in a row) such that the fan from it over the rim has each
// triangle in one of the three, each plane taking one run of the rim, facing one way, and the
// faces' own planes facing theirs.
SeamVector<Face> fan_to_corner(SolidMesh& m, const std::vector<uint32_t>& loop, const std::vector<Plane>& planes,
                               const std::vector<int>& group, const Bounds& bounds, const std::vector<uint64_t>& meshEdges) {
  if (loop.size() > kMostFanRim) return {};
  const double tolerance = bounds.tolerance;
  auto on = [&](const Plane& p, uint32_t v) { return std::fabs(p.distance(d3(m.vertices[v]))) <= tolerance; };
  std::vector<uint32_t> rim(loop);
  std::vector<Plane> edgePlane;
  for (size_t i = 0; i < loop.size(); ++i) edgePlane.push_back(planes[size_t(group[i])]);
  SeamVector<Face> faces;
  for (bool cut = true; cut && rim.size() > 4;) {
    cut = false;
    const size_t k = rim.size();
    for (size_t i = 0; i < k && !cut; ++i) {
      const size_t before = (i + k - 1) % k;
      const uint32_t a = rim[before], b = rim[i], c = rim[(i + 1) % k];
      for (const Plane p : {edgePlane[before], edgePlane[i]}) {
        if (!on(p, a) || !on(p, b) || !on(p, c)) continue;
        const Projection view(p);
        const Vec3 &A = m.vertices[a], &B = m.vertices[b], &C = m.vertices[c];
        if (view.turn(A, B, C) >= 0) continue;
        bool empty = true;
        for (uint32_t q : rim) {
          if (q == a || q == b || q == c || !on(p, q)) continue;
          const Vec3& Q = m.vertices[q];
          empty = empty && !(view.turn(A, B, Q) <= 0 && view.turn(B, C, Q) <= 0 && view.turn(C, A, Q) <= 0);
        }
        if (!empty) continue;
        faces.push_back({a, c, b});
        edgePlane[before] = p;
        rim.erase(rim.begin() + long(i));
        edgePlane.erase(edgePlane.begin() + long(i));
        cut = true;
        break;
      }
    }
  }
  const size_t k = rim.size();
  if (k < 3) return {};
  std::vector<Plane> candidates;
  auto add_candidate = [&](const Plane& p) {
    for (const Plane& q : candidates)
      if (same_plane(p, q, tolerance)) return;
    candidates.push_back(p);
  };
  for (const Plane& p : edgePlane) add_candidate(p);
  const size_t faced = candidates.size();  // planes of faces, facing out; the rest face either way
  for (size_t i = 0; i < k; ++i) {
    const D3 a = d3(m.vertices[rim[i]]), b = d3(m.vertices[rim[(i + 1) % k]]), c = d3(m.vertices[rim[(i + 2) % k]]);
    const D3 n = cross(sub(b, a), sub(c, b));
    const double l = length(n);
    if (l > 1e-6 * bounds.size * bounds.size) add_candidate({{n.x / l, n.y / l, n.z / l}, dot(n, b) / l});
  }
  if (candidates.size() > kMostCandidates) return {};
  // The faces' own planes first, then with one plane through rim vertices, then with two.
  for (size_t virtuals = 0; virtuals < 3; ++virtuals)
    for (size_t i = 0; i < candidates.size(); ++i)
      for (size_t j = i + 1; j < candidates.size(); ++j)
        for (size_t l = j + 1; l < candidates.size(); ++l) {
          if (size_t(i >= faced) + size_t(j >= faced) + size_t(l >= faced) != virtuals) continue;
          const Plane* chosen[3] = {&candidates[i], &candidates[j], &candidates[l]};
          D3 p;
          if (!meet(*chosen[0], *chosen[1], *chosen[2], p) || !bounds.holds(p, kCornerMargin * bounds.size)) continue;
          const Vec3 corner{float(p.x), float(p.y), float(p.z)};
          const D3 x = d3(corner);
          if (!std::all_of(chosen, chosen + 3, [&](const Plane* q) { return std::fabs(q->distance(x)) <= tolerance; })) continue;
          int facing[3] = {0, 0, 0}, previous = -1, changes = 0;
          bool fits = true;
          for (size_t e = 0; e <= k && fits; ++e) {
            const uint32_t a = rim[e % k], b = rim[(e + 1) % k];
            // A triangle continues the face beside its edge, or lies in the plane through rim
            // vertices: in another face's plane it would lie over that face.
            int which = -1;
            for (int t = 0; t < 3 && which < 0; ++t)
              if (size_t(chosen[t] - candidates.data()) < faced ? same_plane(*chosen[t], edgePlane[e % k], tolerance)
                                                                  : on(*chosen[t], a) && on(*chosen[t], b))
                which = t;
            const D3 n = cross(sub(d3(m.vertices[a]), d3(m.vertices[b])), sub(x, d3(m.vertices[b])));
            if (which < 0 || !(length(n) > 1e-9 * bounds.size * bounds.size)) {
              fits = false;
              break;
            }
            if (e == k) {
              changes += which != previous;
              break;
            }
            const int s = dot(n, chosen[which]->n) > 0 ? 1 : -1;
            const bool ofFaces = size_t(chosen[which] - candidates.data()) < faced;
            fits = (facing[which] == 0 || facing[which] == s) && (!ofFaces || s > 0);
            facing[which] = s;
            changes += previous >= 0 && which != previous;
            previous = which;
          }
          if (!fits || changes != 3 || !facing[0] || !facing[1] || !facing[2]) continue;
          const uint32_t centre = uint32_t(m.vertices.size());
          for (size_t e = 0; e < k; ++e) faces.push_back({rim[(e + 1) % k], rim[e], centre});
          if (!new_edges_only(loop, faces, meshEdges)) return {};
          m.vertices.push_back(corner);
          return faces;
        }
  return {};
}

}  // namespace

SeamVector<Face> plane_fill(SolidMesh& m, const std::vector<uint32_t>& loop, const std::vector<uint32_t>& beside,
                            const std::vector<uint64_t>& meshEdges) {
  const size_t n = loop.size();
  if (n < 3 || n > kMostRim || beside.size() != n) return {};
  auto at = [&m](uint32_t v) { return d3(m.vertices[v]); };
  D3 lo = at(loop[0]), hi = lo;
  for (uint32_t v : loop) {
    const D3 p = at(v);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const double size = length(sub(hi, lo)), tolerance = kFlat * size;
  if (!(size > 0) || !std::isfinite(size)) return {};
  // The faces beside the rim by plane, the largest first, so that each plane is that of a
  // well-shaped face; a face joins a plane when all its corners lie on it and it faces its way.
  std::vector<double> area(n);
  std::vector<D3> normal(n);
  for (size_t i = 0; i < n; ++i) {
    const Face& f = m.faces[beside[i]];
    normal[i] = cross(sub(at(f.b), at(f.a)), sub(at(f.c), at(f.a)));
    area[i] = length(normal[i]);
    if (!(area[i] > 0)) return {};
  }
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return area[a] > area[b]; });
  std::vector<Plane> planes;
  std::vector<int> group(n, -1);
  for (size_t i : order) {
    const Face& f = m.faces[beside[i]];
    for (size_t g = 0; g < planes.size() && group[i] < 0; ++g)
      if (dot(planes[g].n, normal[i]) > 0 && std::fabs(planes[g].distance(at(f.a))) <= tolerance &&
          std::fabs(planes[g].distance(at(f.b))) <= tolerance && std::fabs(planes[g].distance(at(f.c))) <= tolerance)
        group[i] = int(g);
    if (group[i] >= 0) continue;
    if (planes.size() == kMostPlanes) return {};
    const D3 u = {normal[i].x / area[i], normal[i].y / area[i], normal[i].z / area[i]};
    planes.push_back({u, (dot(u, at(f.a)) + dot(u, at(f.b)) + dot(u, at(f.c))) / 3});
    group[i] = int(planes.size() - 1);
  }
  // One plane is a flat hole, which the smooth fill closes as it is.
  if (planes.size() < 2) return {};
  const Bounds bounds{lo, hi, size, tolerance};
  if (planes.size() <= 3)
    if (SeamVector<Face> faces = close_runs(m, loop, planes, group, bounds, meshEdges); !faces.empty()) return faces;
  return fan_to_corner(m, loop, planes, group, bounds, meshEdges);
}

}  // namespace tv
