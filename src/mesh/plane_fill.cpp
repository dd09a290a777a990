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

}  // namespace

SeamVector<Face> plane_fill(SolidMesh& m, const std::vector<uint32_t>& loop, const std::vector<uint32_t>& beside,
                            const std::vector<uint64_t>& meshEdges) {
  const size_t n = loop.size();
  if (n < 4 || n > kMostRim || beside.size() != n) return {};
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
    if (planes.size() == 3) return {};
    const D3 u = {normal[i].x / area[i], normal[i].y / area[i], normal[i].z / area[i]};
    planes.push_back({u, (dot(u, at(f.a)) + dot(u, at(f.b)) + dot(u, at(f.c))) / 3});
    group[i] = int(planes.size() - 1);
  }
  // One plane is a flat hole, which the smooth fill closes as it is.
  if (planes.size() < 2) return {};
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
    const D3 &a = planes[0].n, &b = planes[1].n, &c = planes[2].n;
    const D3 bc = cross(b, c), ca = cross(c, a), ab = cross(a, b);
    const double det = dot(a, bc);
    if (std::fabs(det) < 0.1) return {};
    const D3 p{(planes[0].d * bc.x + planes[1].d * ca.x + planes[2].d * ab.x) / det,
               (planes[0].d * bc.y + planes[1].d * ca.y + planes[2].d * ab.y) / det,
               (planes[0].d * bc.z + planes[1].d * ca.z + planes[2].d * ab.z) / det};
    const double margin = kCornerMargin * size;
    if (!(p.x >= lo.x - margin && p.x <= hi.x + margin && p.y >= lo.y - margin && p.y <= hi.y + margin &&
          p.z >= lo.z - margin && p.z <= hi.z + margin))
      return {};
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
  // Edges other than the rim's must be new to the mesh.
  SeamVector<uint64_t> rim(n);
  for (size_t i = 0; i < n; ++i) rim[i] = undirected_key(loop[i], loop[(i + 1) % n]);
  std::sort(rim.begin(), rim.end());
  for (const Face& f : faces)
    for (int c = 0; c < 3; ++c) {
      const uint64_t k = undirected_key(f[c], f[(c + 1) % 3]);
      if (!std::binary_search(rim.begin(), rim.end(), k) && std::binary_search(meshEdges.begin(), meshEdges.end(), k)) return {};
    }
  if (corner != UINT32_MAX) m.vertices.push_back(cornerPoint);
  return faces;
}

}  // namespace tv
