// Self-intersections resolved by cutting: every crossing face pair is cut along the segment the
// two faces share, each cut face is triangulated with its segments as edges, the cut curves
// join the surfaces, and the pieces on the inside of the union go.
//
// Which edge crosses which face, and whether a crossing point lies inside a face or on its
// border, is decided by the exact predicates alone. The crossing points are constructed in
// double and the triangulation of a face is made on them (its free edges turned to the
// roundest triangles), then checked as the points round to the mesh's floats: a face whose
// pieces would come out folded, or with points on top of each other, is refused. A crossing
// point is named by the edge and the face it lies on (a point where three faces cross, by the
// three faces), so every face it lies on takes one vertex for it, and the cut curves close.
// Faces that only touch (a corner on another face, faces in one plane) are not cut as they
// are: the whole group of faces whose crossings join theirs is left as it was, its touching
// corners move a hair into their own solid, and the next round tries the group again. Which
// pieces stay is decided by the winding number of the whole surface just in front of them.
#include "mesh/solid_cut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>

#include "core/parallel.h"
#include "mesh/exact_predicates.h"
#include "mesh/solid_check.h"

namespace tv {
namespace {

struct EdgeFaceKey {
  uint64_t edge;
  uint32_t face;
  bool operator==(const EdgeFaceKey& o) const { return edge == o.edge && face == o.face; }
};
struct EdgeFaceHash {
  size_t operator()(const EdgeFaceKey& k) const { return std::hash<uint64_t>()(k.edge * 0x9E3779B97F4A7C15ull ^ k.face); }
};

// What a cut face needs: the points on each of its sides (with their place along the side,
// from the lower vertex number to the higher), the points inside it, the segments to keep as
// edges.
struct EdgePoint {
  double t;
  uint32_t vertex;
};
// The segment a face shares with face `other`, from a to b, through the points where a third
// face crosses both.
struct CutSegment {
  uint32_t a, b, other;
  SeamVector<uint32_t> through;
};
struct FaceCut {
  SeamVector<EdgePoint> side[3];
  SeamVector<uint32_t> inner;
  SeamVector<CutSegment> segments;
};


// The pieces of a cut segment between its points, in order from a to b.
void segment_pieces(const SeamVector<D3>& v, const CutSegment& s, SeamVector<std::pair<uint32_t, uint32_t>>& out) {
  SeamVector<uint32_t> pts = s.through;
  const D3 a = v[s.a], ab = sub(v[s.b], a);
  std::sort(pts.begin(), pts.end(), [&](uint32_t p, uint32_t q) { return dot(sub(v[p], a), ab) < dot(sub(v[q], a), ab); });
  uint32_t prev = s.a;
  for (uint32_t p : pts) out.push_back({prev, p}), prev = p;
  out.push_back({prev, s.b});
}

// 2D coordinates of a face's plane that keep its winding counter-clockwise: the axis of the
// normal's largest part is dropped.
struct Projection {
  int ax, ay;
  double sign;
  double x(const Vec3& p) const { return (&p.x)[ax]; }
  double y(const Vec3& p) const { return sign * (&p.x)[ay]; }
  double x(const D3& p) const { return (&p.x)[ax]; }
  double y(const D3& p) const { return sign * (&p.x)[ay]; }
};
Projection projection(const D3& a, const D3& b, const D3& c) {
  const D3 n = cross(sub(b, a), sub(c, a));
  const double an[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
  const int drop = an[0] >= an[1] && an[0] >= an[2] ? 0 : an[1] >= an[2] ? 1 : 2;
  return {(drop + 1) % 3, (drop + 2) % 3, (&n.x)[drop] > 0 ? 1.0 : -1.0};
}

// Where the edge u-v, whose ends lie strictly on either side of face g, passes g: 1 strictly
// inside, 0 outside, -1 on g's border (a case the cut does not take).
int pierces(const Vec3& u, const Vec3& v, const Vec3& a, const Vec3& b, const Vec3& c) {
  const int t1 = orient3d(u, v, a, b), t2 = orient3d(u, v, b, c), t3 = orient3d(u, v, c, a);
  if ((t1 < 0 || t2 < 0 || t3 < 0) && (t1 > 0 || t2 > 0 || t3 > 0)) return 0;
  return t1 && t2 && t3 ? 1 : -1;
}

// The planar triangulation of one face with its cut points and segments, on 2D coordinates
// that keep the face's winding counter-clockwise. Local points 0, 1, 2 are the corners.
class FaceTriangulation {
 public:
  SeamVector<double> x, y;
  SeamVector<uint32_t> vertex;  // the mesh vertex of each local point
  SeamVector<std::array<uint32_t, 3>> tris;

  int orient(uint32_t a, uint32_t b, uint32_t c) const { return orient2d(x[a], y[a], x[b], y[b], x[c], y[c]); }

  // The triangle holding the directed edge a-b, and the corner opposite it.
  bool find_edge(uint32_t a, uint32_t b, size_t& tri, uint32_t& opposite) const {
    for (size_t t = 0; t < tris.size(); ++t)
      for (int k = 0; k < 3; ++k)
        if (tris[t][k] == a && tris[t][(k + 1) % 3] == b) {
          tri = t, opposite = tris[t][(k + 2) % 3];
          return true;
        }
    return false;
  }

  // Splits the edge a-b at p: the triangle on its left, and the one on its right when there is one.
  bool split_edge(uint32_t a, uint32_t b, uint32_t p, bool border) {
    size_t t;
    uint32_t o;
    if (!find_edge(a, b, t, o)) return false;
    tris[t] = {a, p, o};
    tris.push_back({p, b, o});
    if (border) return true;
    if (!find_edge(b, a, t, o)) return false;
    tris[t] = {b, p, o};
    tris.push_back({p, a, o});
    return true;
  }

  bool insert_inner(uint32_t p) {
    for (size_t t = 0; t < tris.size(); ++t) {
      const auto [a, b, c] = tris[t];
      const int s[3] = {orient(a, b, p), orient(b, c, p), orient(c, a, p)};
      if (s[0] < 0 || s[1] < 0 || s[2] < 0) continue;
      const int zeros = (s[0] == 0) + (s[1] == 0) + (s[2] == 0);
      if (zeros == 0) {
        tris[t] = {a, b, p};
        tris.push_back({b, c, p});
        tris.push_back({c, a, p});
        return true;
      }
      if (zeros > 1) return false;
      const uint32_t corner[3] = {a, b, c};
      const int k = s[0] == 0 ? 0 : s[1] == 0 ? 1 : 2;
      return split_edge(corner[k], corner[(k + 1) % 3], p, false);
    }
    return false;
  }

  bool has_edge(uint32_t a, uint32_t b) const {
    size_t t;
    uint32_t o;
    return find_edge(a, b, t, o) || find_edge(b, a, t, o);
  }

  // Makes p-q an edge by turning the edges that cross it (none of them a segment already kept).
  bool insert_segment(uint32_t p, uint32_t q, const SeamVector<uint64_t>& kept) {
    for (uint32_t w = 0; w < x.size(); ++w) {
      if (w == p || w == q || orient(p, q, w) != 0) continue;
      // A point on the segment's line: refused when it lies between the ends.
      const double d = (x[w] - x[p]) * (x[q] - x[p]) + (y[w] - y[p]) * (y[q] - y[p]);
      const double l = (x[q] - x[p]) * (x[q] - x[p]) + (y[q] - y[p]) * (y[q] - y[p]);
      if (d >= 0 && d <= l) return false;
    }
    for (uint32_t guard = 0; !has_edge(p, q); ++guard) {
      if (guard > 4 * tris.size() + 16) return false;
      bool turned = false;
      for (size_t t = 0; t < tris.size() && !turned; ++t)
        for (int k = 0; k < 3 && !turned; ++k) {
          const uint32_t u = tris[t][k], v = tris[t][(k + 1) % 3], o = tris[t][(k + 2) % 3];
          if (u == p || u == q || v == p || v == q) continue;
          if (orient(p, q, u) * orient(p, q, v) >= 0 || orient(u, v, p) * orient(u, v, q) >= 0) continue;
          if (std::binary_search(kept.begin(), kept.end(), undirected_key(vertex[u], vertex[v]))) return false;
          size_t t2;
          uint32_t o2;
          if (!find_edge(v, u, t2, o2)) return false;
          // Turn u-v into o-o2 when the four points make a convex quadrilateral.
          if (orient(o, u, o2) <= 0 || orient(o2, v, o) <= 0) continue;
          tris[t] = {o, u, o2};
          tris[t2] = {o2, v, o};
          turned = true;
        }
      if (!turned) return false;
    }
    return true;
  }

  // Turns the inner edges that are not kept until every one is locally Delaunay (within a
  // bound of turns), so that no needle triangle is left where a rounder one fits: a needle
  // spanning the face folds over when its points round.
  void make_round(const SeamVector<uint64_t>& kept) {
    auto in_circle = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
      const double adx = x[a] - x[d], ady = y[a] - y[d], bdx = x[b] - x[d], bdy = y[b] - y[d];
      const double cdx = x[c] - x[d], cdy = y[c] - y[d];
      return (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) + (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
                 (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady) >
             0;
    };
    for (size_t guard = 0, limit = 8 * tris.size() * tris.size() + 16; guard < limit; ++guard) {
      bool turned = false;
      for (size_t t = 0; t < tris.size() && !turned; ++t)
        for (int k = 0; k < 3 && !turned; ++k) {
          const uint32_t u = tris[t][k], v = tris[t][(k + 1) % 3], o = tris[t][(k + 2) % 3];
          size_t t2;
          uint32_t o2;
          if (!find_edge(v, u, t2, o2) || !in_circle(u, v, o, o2)) continue;
          if (std::binary_search(kept.begin(), kept.end(), undirected_key(vertex[u], vertex[v]))) continue;
          if (orient(o, u, o2) <= 0 || orient(o2, v, o) <= 0) continue;
          tris[t] = {o, u, o2};
          tris[t2] = {o2, v, o};
          turned = true;
        }
      if (!turned) return;
    }
  }
};

// Triangulates face `f` (corners `corner`) with its cut; the triangles go to `out` as mesh
// faces. The triangulation is built on the points as they round to the mesh's floats (`v`)
// or, with `constructed`, on the points as constructed (`exact`, in double), its free edges
// then turned to the roundest triangles; either way it is checked as the points round: false
// when the cut cannot be made so.
bool triangulate_cut_on(const SeamVector<Vec3>& v, const SeamVector<D3>& exact, const Face& corner,
                        const FaceCut& cut, bool constructed, SeamVector<Face>& out) {
  auto at = [&](uint32_t vertex) { return constructed ? exact[vertex] : d3(v[vertex]); };
  const Projection pr = projection(at(corner.a), at(corner.b), at(corner.c));
  FaceTriangulation tr;
  auto add = [&](uint32_t vertex) {
    tr.vertex.push_back(vertex);
    tr.x.push_back(pr.x(at(vertex)));
    tr.y.push_back(pr.y(at(vertex)));
    return uint32_t(tr.vertex.size() - 1);
  };
  for (int c = 0; c < 3; ++c) add(corner[c]);
  tr.tris.push_back({0, 1, 2});
  for (int s = 0; s < 3; ++s) {
    SeamVector<EdgePoint> pts = cut.side[s];
    const bool up = corner[s] < corner[(s + 1) % 3];
    std::sort(pts.begin(), pts.end(), [up](const EdgePoint& a, const EdgePoint& b) { return up ? a.t < b.t : a.t > b.t; });
    uint32_t prev = uint32_t(s);
    for (const EdgePoint& e : pts) {
      const uint32_t p = add(e.vertex);
      if (!tr.split_edge(prev, uint32_t((s + 1) % 3), p, true)) return false;
      prev = p;
    }
  }
  // A side point constructed off its side can fold a triangle over.
  for (const auto& t : tr.tris)
    if (tr.orient(t[0], t[1], t[2]) <= 0) return false;
  for (uint32_t p : cut.inner)
    if (!tr.insert_inner(add(p))) return false;
  // Points that round onto one another cannot be told apart.
  SeamVector<double> fx(tr.x.size()), fy(tr.x.size());
  for (uint32_t i = 0; i < tr.x.size(); ++i) fx[i] = pr.x(v[tr.vertex[i]]), fy[i] = pr.y(v[tr.vertex[i]]);
  for (uint32_t i = 0; i < tr.x.size(); ++i)
    for (uint32_t j = i + 1; j < tr.x.size(); ++j)
      if (fx[i] == fx[j] && fy[i] == fy[j]) return false;
  auto local_of = [&](uint32_t vertex) {
    for (uint32_t i = 0; i < tr.vertex.size(); ++i)
      if (tr.vertex[i] == vertex) return i;
    return UINT32_MAX;
  };
  SeamVector<uint64_t> kept;
  SeamVector<std::pair<uint32_t, uint32_t>> pieces;
  for (const CutSegment& seg : cut.segments) segment_pieces(exact, seg, pieces);
  for (const auto& [a, b] : pieces) {
    const uint32_t p = local_of(a), q = local_of(b);
    if (p == UINT32_MAX || q == UINT32_MAX) return false;
    std::sort(kept.begin(), kept.end());
    if (!tr.insert_segment(p, q, kept)) return false;
    kept.push_back(undirected_key(a, b));
  }
  std::sort(kept.begin(), kept.end());
  if (constructed) tr.make_round(kept);
  // Every triangle must keep its winding as the points round.
  for (const auto& t : tr.tris)
    if (orient2d(fx[t[0]], fy[t[0]], fx[t[1]], fy[t[1]], fx[t[2]], fy[t[2]]) <= 0) return false;
  for (const auto& t : tr.tris) out.push_back({tr.vertex[t[0]], tr.vertex[t[1]], tr.vertex[t[2]]});
  return true;
}

// The points as rounded first; where that fails (points rounded across a side or onto a line
// they were off) and `constructed` is allowed, as constructed. That is allowed where faces
// lying in one plane were pushed apart: their crossings then come in close rows along the
// pushed patches' rims, where the rounded points fail. Elsewhere a face refused goes to the
// refill, which on sharp crossings in large numbers (thorns through a surface) keeps more.
bool triangulate_cut(const SeamVector<Vec3>& v, const SeamVector<D3>& exact, const Face& corner,
                     const FaceCut& cut, bool constructed, SeamVector<Face>& out) {
  const size_t had = out.size();
  if (triangulate_cut_on(v, exact, corner, cut, false, out)) return true;
  out.resize(had);
  return constructed && triangulate_cut_on(v, exact, corner, cut, true, out);
}

double winding_at(const SeamVector<Vec3>& v, const SeamVector<Face>& faces, const Vec3& p) {
  double total = 0;
  for (const Face& f : faces) total += solid_angle(p, v[f.a], v[f.b], v[f.c]);
  return total / (4.0 * M_PI);
}

constexpr double kCutWork = 5e7;

// The diagonal of the box round the finite vertices.
double mesh_size(const SeamVector<Vec3>& vertices) {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const Vec3& p : vertices)
    if (finite_point(p))
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], double((&p.x)[k])), hi[k] = std::max(hi[k], double((&p.x)[k]));
  if (!(lo[0] <= hi[0])) return 0;
  return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                   (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

// Faces of two shells that overlap in (nearly) one plane cross, if at all, along lines at a
// vanishing angle, whose points no rounding can place: the overlap must not be cut as it is.
// A face counts as lying in the plane of another when none of its corners is farther from it
// than kFlatTolerance of the size; the flat patch round one of the two (the faces of its shell
// joined to it across edges and lying in its plane, facing its way) is then pushed out of its
// solid along its normal by kFlatPush of the size, so that where the shells overlap one face
// lies clearly inside the other solid and the cut meets only the walls round the overlap, at
// a clear angle. Faces facing one way become one surface (the lower of the two lies inside
// the other solid); faces facing each other (solids set one on the other) move into each
// other, so that the solids join. Each shell gets its own push, from kFlatPush up to twice
// it, so that three faces in one plane never move into one plane again; of a pair, the
// shell met first in vertex order moves. The union grows by at most the pushed area times
// twice kFlatPush.
constexpr double kFlatTolerance = 1e-6;
constexpr double kFlatPush = 1e-5;

D3 unit_normal(const SeamVector<Vec3>& V, const Face& f) {
  const D3 n = cross(sub(d3(V[f.b]), d3(V[f.a])), sub(d3(V[f.c]), d3(V[f.a])));
  const double l = std::sqrt(dot(n, n));
  return l > 0 ? D3{n.x / l, n.y / l, n.z / l} : D3{0, 0, 0};
}

// Whether every corner of g lies within `tolerance` of the plane of f (unit normal n).
bool within_plane(const SeamVector<Vec3>& V, const Face& f, const D3& n, const Face& g, double tolerance) {
  const double d = dot(n, d3(V[f.a]));
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(dot(n, d3(V[g[c]])) - d) <= tolerance)) return false;
  return true;
}

// Pushes the flat patches of the pairs among `pairs` that overlap in one plane (see above);
// `J` is the mesh's faces with corners joined by position. Returns the patches pushed.
// `pushed` gets a mark for every vertex moved.
uint32_t push_flat_overlaps(SolidMesh& m, const SeamVector<Face>& J,
                            const SeamVector<std::pair<uint32_t, uint32_t>>& pairs, SeamVector<uint8_t>& pushed) {
  SeamVector<Vec3>& V = m.vertices;
  const double size = mesh_size(V);
  if (!(size > 0)) return 0;
  const double tolerance = kFlatTolerance * size;
  // The shells, found when a first pair in one plane is (most meshes have none).
  UnionFind shell(0);
  auto shell_of = [&](uint32_t f) {
    if (shell.parent.empty()) {
      shell = UnionFind(V.size());
      for (const Face& g : J) shell.unite(g.a, g.b), shell.unite(g.a, g.c);
    }
    return shell.find(J[f].a);
  };
  // Faces in one plane have nearly one normal and offset along it: a sweep over the faces of
  // the pairs, in order of offset, meets each such pair (whether the two cross or not: faces a
  // hair apart are as hard to cut round).
  struct Plane {
    double offset;
    D3 n;
    uint32_t face;
  };
  SeamVector<Plane> planes;
  {
    SeamVector<uint32_t> faces;
    for (const auto& [f, g] : pairs) faces.push_back(f), faces.push_back(g);
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    for (uint32_t f : faces) {
      D3 n = unit_normal(V, J[f]);
      const double an[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
      const int k = an[0] >= an[1] && an[0] >= an[2] ? 0 : an[1] >= an[2] ? 1 : 2;
      if ((&n.x)[k] < 0) n = {-n.x, -n.y, -n.z};
      planes.push_back({dot(n, d3(V[J[f].a])), n, f});
    }
    std::sort(planes.begin(), planes.end(), [](const Plane& p, const Plane& q) { return p.offset < q.offset; });
  }
  auto boxes_meet = [&](const Face& f, const Face& g) {
    for (int k = 0; k < 3; ++k) {
      const float* a = &V[f.a].x;
      const float* b = &V[f.b].x;
      const float* c = &V[f.c].x;
      const float* p = &V[g.a].x;
      const float* q = &V[g.b].x;
      const float* r = &V[g.c].x;
      if (std::min({a[k], b[k], c[k]}) > std::max({p[k], q[k], r[k]}) + tolerance ||
          std::min({p[k], q[k], r[k]}) > std::max({a[k], b[k], c[k]}) + tolerance)
        return false;
    }
    return true;
  };
  SeamVector<uint32_t> flat;  // the face of each flat pair that moves
  for (size_t i = 0; i < planes.size(); ++i)
    for (size_t j = i + 1; j < planes.size() && planes[j].offset - planes[i].offset <= 4 * tolerance; ++j) {
      const uint32_t f = planes[i].face, g = planes[j].face;
      if (dot(planes[i].n, planes[j].n) < 0.999 || !boxes_meet(J[f], J[g])) continue;
      if (!within_plane(V, J[f], planes[i].n, J[g], tolerance) || !within_plane(V, J[g], planes[j].n, J[f], tolerance))
        continue;
      const uint32_t sf = shell_of(f), sg = shell_of(g);
      if (sf != sg) flat.push_back(sf < sg ? f : g);
    }
  if (flat.empty()) return 0;
  // Each moving shell's rank sets its push.
  SeamVector<uint32_t> shells;
  for (uint32_t f : flat) shells.push_back(shell.find(J[f].a));
  std::sort(shells.begin(), shells.end());
  shells.erase(std::unique(shells.begin(), shells.end()), shells.end());
  std::sort(flat.begin(), flat.end());
  flat.erase(std::unique(flat.begin(), flat.end()), flat.end());

  std::unordered_map<uint64_t, SeamVector<uint32_t>> facesOf;  // by undirected edge
  for (uint32_t f = 0; f < J.size(); ++f)
    for (int c = 0; c < 3; ++c) facesOf[undirected_key(J[f][c], J[f][(c + 1) % 3])].push_back(f);
  SeamVector<uint8_t> inPatch(J.size());
  SeamVector<D3> move(V.size(), D3{0, 0, 0});
  uint32_t patches = 0;
  for (uint32_t seed : flat) {
    if (inPatch[seed]) continue;
    ++patches;
    const D3 n = unit_normal(V, J[seed]);
    const size_t rank = size_t(std::lower_bound(shells.begin(), shells.end(), shell.find(J[seed].a)) - shells.begin());
    const double push = kFlatPush * size * (1.0 + double(rank) / double(shells.size()));
    SeamVector<uint32_t> stack{seed};
    inPatch[seed] = 1;
    SeamVector<uint32_t> corners;
    while (!stack.empty()) {
      const uint32_t f = stack.back();
      stack.pop_back();
      for (int c = 0; c < 3; ++c) {
        corners.push_back(J[f][c]);
        for (uint32_t h : facesOf[undirected_key(J[f][c], J[f][(c + 1) % 3])]) {
          if (inPatch[h] || dot(unit_normal(V, J[h]), n) <= 0 || !within_plane(V, J[seed], n, J[h], tolerance)) continue;
          inPatch[h] = 1;
          stack.push_back(h);
        }
      }
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    for (uint32_t v : corners) move[v] = {move[v].x + push * n.x, move[v].y + push * n.y, move[v].z + push * n.z};
  }
  // Every vertex at a moved position moves with it.
  const SeamVector<uint32_t> rep = join_equal_positions(V.data(), uint32_t(V.size()));
  pushed.resize(V.size());
  for (uint32_t v = 0; v < V.size(); ++v) {
    const D3& d = move[rep[v]];
    if (d.x == 0 && d.y == 0 && d.z == 0) continue;
    V[v] = {float(V[v].x + d.x), float(V[v].y + d.y), float(V[v].z + d.z)};
    pushed[v] = 1;
  }
  return patches;
}

// One round: the groups that can be cut are cut. With `touching` given, the groups refused
// leave corners there to be moved: of pairs that touch rather than cross (a corner on the
// other face's plane, faces in one plane, an edge through the other face's side), those of
// the first face; of faces whose points, rounded, cannot be triangulated, theirs and those of
// the faces cutting them.
// With `among`, crossings are looked for among those faces only (the groups an earlier round
// refused); `left` gets the faces of the groups this round refuses, as numbered after it.
// With `flatten`, pairs overlapping in one plane are first pushed apart (push_flat_overlaps)
// and, when any were, the round ends there with `flatPatchesPushed` set, nothing cut, and
// the vertices moved marked in `pushed`. A face with a corner so marked, or cut by a face
// with one, may be triangulated on its points as constructed (triangulate_cut).
CutRepair cut_once(SolidMesh& m, SeamVector<uint32_t>* touching, const SeamVector<uint32_t>* among,
                   SeamVector<uint32_t>& left, bool flatten, SeamVector<uint8_t>& pushed, uint32_t parts) {
  CutRepair r;
  const uint32_t nf = uint32_t(m.faces.size());
  const SeamVector<uint32_t> rep = join_equal_positions(m.vertices.data(), uint32_t(m.vertices.size()));
  SeamVector<Face> J(nf);
  for (uint32_t f = 0; f < nf; ++f) J[f] = {rep[m.faces[f].a], rep[m.faces[f].b], rep[m.faces[f].c]};
  SeamVector<std::pair<uint32_t, uint32_t>> pairs;
  if (among) {
    SeamVector<Face> some(among->size());
    for (size_t i = 0; i < among->size(); ++i) some[i] = J[(*among)[i]];
    pairs = intersecting_face_pairs(m.vertices.data(), some.data(), uint32_t(some.size()), parts);
    for (auto& [f, g] : pairs) f = (*among)[f], g = (*among)[g];
  } else {
    pairs = intersecting_face_pairs(m.vertices.data(), J.data(), nf, parts);
  }
  r.pairs = uint32_t(pairs.size());
  if (pairs.empty()) return r;

  // Groups of faces whose crossings join: a group is cut whole or not at all, as its cut
  // curves close within it.
  UnionFind group(nf);
  for (const auto& [f, g] : pairs) group.unite(f, g);
  // Each group leaves a few patches to judge, each by a sum over every face: past a bound of
  // work nothing is cut (the refill that follows takes the crossings).
  SeamVector<uint32_t> roots;
  roots.reserve(pairs.size());
  for (const auto& [f, g] : pairs) roots.push_back(group.find(f));
  std::sort(roots.begin(), roots.end());
  const size_t groups = size_t(std::unique(roots.begin(), roots.end()) - roots.begin());
  if (double(groups) * nf > kCutWork) {
    return r;
  }
  r.pairsFound = pairs;
  if (flatten && (r.flatPatchesPushed = push_flat_overlaps(m, J, pairs, pushed)) > 0) return r;
  auto near_push = [&](uint32_t f, const FaceCut& cut) {
    auto moved = [&](uint32_t g) {
      for (int c = 0; c < 3; ++c)
        if (J[g][c] < pushed.size() && pushed[J[g][c]]) return true;
      return false;
    };
    if (moved(f)) return true;
    for (const CutSegment& s : cut.segments)
      if (moved(s.other)) return true;
    return false;
  };
  SeamVector<uint8_t> refused(nf);
  auto refuse = [&](uint32_t f) { refused[group.find(f)] = 1; };

  SeamVector<Vec3>& V = m.vertices;
  const uint32_t firstNew = uint32_t(V.size());
  // The points as constructed, before they round to floats.
  SeamVector<D3> P(V.size());
  for (uint32_t i = 0; i < firstNew; ++i) P[i] = d3(V[i]);
  std::unordered_map<EdgeFaceKey, uint32_t, EdgeFaceHash> pointOf;
  std::unordered_map<uint32_t, FaceCut> cuts;
  // The point where side `s` of face f (rep corners F) crosses face g.
  auto crossing = [&](uint32_t f, int s, uint32_t g, const D3& gn, double gd) {
    const Face& F = J[f];
    uint32_t u = F[s], w = F[(s + 1) % 3];
    if (u > w) std::swap(u, w);
    const EdgeFaceKey key{undirected_key(u, w), g};
    auto it = pointOf.find(key);
    uint32_t id;
    double t;
    const D3 U = d3(V[u]), W = d3(V[w]);
    const double du = dot(gn, U) - gd, dw = dot(gn, W) - gd;
    t = du / (du - dw);
    if (it != pointOf.end()) {
      id = it->second;
    } else {
      const D3 X = {U.x + t * (W.x - U.x), U.y + t * (W.y - U.y), U.z + t * (W.z - U.z)};
      id = uint32_t(V.size());
      V.push_back({float(X.x), float(X.y), float(X.z)});
      P.push_back(X);
      pointOf.emplace(key, id);
    }
    FaceCut& onF = cuts[f];
    bool seen = false;
    for (const EdgePoint& e : onF.side[s]) seen |= e.vertex == id;
    if (!seen) onF.side[s].push_back({t, id});
    FaceCut& onG = cuts[g];
    if (std::find(onG.inner.begin(), onG.inner.end(), id) == onG.inner.end()) onG.inner.push_back(id);
    return id;
  };

  for (const auto& [f0, g0] : pairs) {
    uint32_t ends[2], count = 0;
    bool bad = false;
    for (int pass = 0; pass < 2 && !bad; ++pass) {
      const uint32_t f = pass ? g0 : f0, g = pass ? f0 : g0;
      const Face &F = J[f], &G = J[g];
      const D3 gn = cross(sub(d3(V[G.b]), d3(V[G.a])), sub(d3(V[G.c]), d3(V[G.a])));
      const double gd = dot(gn, d3(V[G.a]));
      int s[3];
      for (int c = 0; c < 3; ++c) {
        const bool shared = F[c] == G.a || F[c] == G.b || F[c] == G.c;
        s[c] = shared ? 0 : orient3d(V[G.a], V[G.b], V[G.c], V[F[c]]);
        if (!shared && s[c] == 0) bad = true;  // a corner on the other face's plane
      }
      if (bad || (s[0] == 0 && s[1] == 0) || (s[1] == 0 && s[2] == 0) || (s[0] == 0 && s[2] == 0)) {
        bad = true;
        break;
      }
      for (int c = 0; c < 3 && !bad; ++c) {
        if (s[c] == 0 && pass == 0) {
          if (count < 2) ends[count] = F[c];
          ++count;
        }
        const int e = (c + 1) % 3;
        if (s[c] * s[e] >= 0) continue;
        const int in = pierces(V[F[c]], V[F[e]], V[G.a], V[G.b], V[G.c]);
        if (in < 0) bad = true;
        if (in <= 0) continue;
        const uint32_t id = crossing(f, c, g, gn, gd);
        if (count < 2) ends[count] = id;
        ++count;
      }
    }
    if (bad || count != 2 || ends[0] == ends[1]) {
      refuse(f0);
      if (bad && touching)
        for (int pass = 0; pass < 2; ++pass) {
          const Face &F = J[pass ? g0 : f0], &G = J[pass ? f0 : g0];
          const size_t had = touching->size();
          for (int c = 0; c < 3; ++c)
            if (F[c] != G.a && F[c] != G.b && F[c] != G.c) touching->push_back(F[c]);
          if (touching->size() > had) break;
        }
      continue;
    }
    cuts[f0].segments.push_back({ends[0], ends[1], g0, {}});
    cuts[g0].segments.push_back({ends[0], ends[1], f0, {}});
  }

  // Every face round an edge with points on it takes them, in the group of the faces that
  // made them, so that the faces on both sides are split alike (a face can hold the edge
  // without crossing the face that the edge pierces, as when it shares a corner with it).
  {
    std::unordered_map<uint64_t, SeamVector<std::pair<uint32_t, uint32_t>>> onEdge;  // point, maker
    for (const auto& [key, id] : pointOf) onEdge[key.edge];
    for (auto& [f, cut] : cuts)
      for (int s = 0; s < 3; ++s)
        for (const EdgePoint& e : cut.side[s]) onEdge[undirected_key(J[f][s], J[f][(s + 1) % 3])].push_back({e.vertex, f});
    for (uint32_t f = 0; f < nf; ++f)
      for (int s = 0; s < 3; ++s) {
        const uint32_t u = J[f][s], w = J[f][(s + 1) % 3];
        const auto it = onEdge.find(undirected_key(u, w));
        if (it == onEdge.end()) continue;
        for (const auto& [id, maker] : it->second) {
          FaceCut& cut = cuts[f];
          bool seen = false;
          for (const EdgePoint& e : cut.side[s]) seen |= e.vertex == id;
          if (seen) continue;
          const D3 U = d3(V[std::min(u, w)]), W = d3(V[std::max(u, w)]), X = d3(V[id]);
          cut.side[s].push_back({dot(sub(X, U), sub(W, U)) / dot(sub(W, U), sub(W, U)), id});
          const bool no = refused[group.find(f)] || refused[group.find(maker)];
          group.unite(f, maker);
          refused[group.find(f)] = no;
        }
      }
  }

  // Three faces through one point: where two segments of a face cross, the third faces' planes
  // meet at a point all three faces take, on both segments of each.
  std::map<std::array<uint32_t, 3>, uint32_t> triples;
  for (auto& [f, cut] : cuts) {
    if (refused[group.find(f)] || cut.segments.size() < 2) continue;
    const Face& F = J[f];
    const Projection pr = projection(d3(V[F.a]), d3(V[F.b]), d3(V[F.c]));
    auto o2 = [&](uint32_t a, uint32_t b, uint32_t c) {
      return orient2d(pr.x(V[a]), pr.y(V[a]), pr.x(V[b]), pr.y(V[b]), pr.x(V[c]), pr.y(V[c]));
    };
    for (size_t i = 0; i < cut.segments.size(); ++i)
      for (size_t j = i + 1; j < cut.segments.size(); ++j) {
        const CutSegment &s = cut.segments[i], &t = cut.segments[j];
        if (s.a == t.a || s.a == t.b || s.b == t.a || s.b == t.b) continue;
        const int s1 = o2(s.a, s.b, t.a), s2 = o2(s.a, s.b, t.b), t1 = o2(t.a, t.b, s.a), t2 = o2(t.a, t.b, s.b);
        // Segments that touch without crossing: the triangulation refuses an end on the
        // other segment.
        if (!s1 || !s2 || !t1 || !t2) continue;
        if (s1 == s2 || t1 == t2) continue;
        std::array<uint32_t, 3> key{f, s.other, t.other};
        std::sort(key.begin(), key.end());
        triples.emplace(key, 0);
      }
  }
  for (auto& [key, id] : triples) {
    CutSegment* on[3][2] = {};
    D3 n[3];
    double d[3];
    bool complete = true;
    for (int k = 0; k < 3; ++k) {
      const uint32_t x = key[k];
      const Face& X = J[x];
      n[k] = cross(sub(d3(V[X.b]), d3(V[X.a])), sub(d3(V[X.c]), d3(V[X.a])));
      d[k] = dot(n[k], d3(V[X.a]));
      auto it = cuts.find(x);
      for (int o = 0, slot = 0; o < 3; ++o) {
        if (o == k) continue;
        if (it != cuts.end())
          for (CutSegment& s : it->second.segments)
            if (s.other == key[o]) on[k][slot] = &s;
        complete &= on[k][slot] != nullptr;
        ++slot;
      }
    }
    const D3 c12 = cross(n[1], n[2]), c20 = cross(n[2], n[0]), c01 = cross(n[0], n[1]);
    const double det = dot(n[0], c12);
    if (!complete || det == 0 || refused[group.find(key[0])]) {
      refuse(key[0]);
      continue;
    }
    id = uint32_t(V.size());
    const D3 X = {(d[0] * c12.x + d[1] * c20.x + d[2] * c01.x) / det, (d[0] * c12.y + d[1] * c20.y + d[2] * c01.y) / det,
                  (d[0] * c12.z + d[1] * c20.z + d[2] * c01.z) / det};
    V.push_back({float(X.x), float(X.y), float(X.z)});
    P.push_back(X);
    for (int k = 0; k < 3; ++k) {
      cuts[key[k]].inner.push_back(id);
      on[k][0]->through.push_back(id);
      on[k][1]->through.push_back(id);
    }
  }

  // Shared corners of a cut face go by their joined vertex, as the segments name them.
  SeamVector<uint8_t> cutFace(nf);
  for (auto& [f, cut] : cuts) {
    if (refused[group.find(f)]) continue;
    SeamVector<Face> out;
    if (triangulate_cut(V, P, J[f], cut, near_push(f, cut), out)) continue;
    refuse(f);
    // The face's points may have rounded onto one another: move its corners and those of
    // the faces that cut it.
    if (touching)
      for (int c = 0; c < 3; ++c) {
        touching->push_back(J[f][c]);
        for (const CutSegment& s : cut.segments) touching->push_back(J[s.other][c]);
      }
  }
  // A second pass, now that every refusal is known, keeps the pieces of the groups accepted.
  SeamVector<Face> result;
  result.reserve(nf);
  SeamVector<uint32_t> orderedCut;
  for (auto& [f, cut] : cuts)
    if (!refused[group.find(f)]) orderedCut.push_back(f);
  // The faces of the groups refused, for the next round.
  SeamVector<uint8_t> inPair(nf);
  for (const auto& [f, g] : pairs) inPair[f] = inPair[g] = 1;
  if (orderedCut.empty()) {
    V.resize(firstNew);
    for (uint32_t f = 0; f < nf; ++f)
      if (inPair[f]) left.push_back(f);
    return r;
  }
  std::sort(orderedCut.begin(), orderedCut.end());
  for (uint32_t f : orderedCut) cutFace[f] = 1;
  for (uint32_t f = 0; f < nf; ++f)
    if (!cutFace[f]) {
      if (inPair[f]) left.push_back(uint32_t(result.size()));
      result.push_back(m.faces[f]);
    }
  const uint32_t firstPiece = uint32_t(result.size());
  for (uint32_t f : orderedCut) triangulate_cut(V, P, J[f], cuts[f], near_push(f, cuts[f]), result);
  r.facesCut = uint32_t(orderedCut.size());

  // Patches: faces joined across every edge but the cut segments.
  SeamVector<uint64_t> cutEdges;
  SeamVector<std::pair<uint32_t, uint32_t>> pieces;
  for (uint32_t f : orderedCut)
    for (const CutSegment& seg : cuts[f].segments) segment_pieces(P, seg, pieces);
  for (const auto& [a, b] : pieces) cutEdges.push_back(undirected_key(a, b));
  std::sort(cutEdges.begin(), cutEdges.end());
  struct Half {
    uint64_t key;
    uint32_t face;
  };
  SeamVector<Half> halves;
  halves.reserve(result.size() * 3);
  for (uint32_t f = 0; f < result.size(); ++f)
    for (int c = 0; c < 3; ++c) halves.push_back({undirected_key(result[f][c], result[f][(c + 1) % 3]), f});
  std::sort(halves.begin(), halves.end(), [](const Half& a, const Half& b) { return a.key < b.key; });
  UnionFind patch(result.size());
  for (size_t i = 1; i < halves.size(); ++i)
    if (halves[i].key == halves[i - 1].key && !std::binary_search(cutEdges.begin(), cutEdges.end(), halves[i].key))
      patch.unite(halves[i].face, halves[i - 1].face);

  // Each patch with pieces of a cut face is judged at one of its pieces, the roundest: it
  // stays when the winding number of the whole surface is 0 just in front of it (and so 1
  // just behind: it bounds the union); otherwise it lies inside and goes.
  SeamVector<uint32_t> probe(result.size(), UINT32_MAX);
  SeamVector<double> roundness(result.size(), -1);
  for (uint32_t f = firstPiece; f < result.size(); ++f) {
    const D3 a = d3(V[result[f].a]), b = d3(V[result[f].b]), c = d3(V[result[f].c]);
    const D3 n = cross(sub(b, a), sub(c, a));
    const double area2 = std::sqrt(dot(n, n));
    const double perimeter = std::sqrt(dot(sub(b, a), sub(b, a))) + std::sqrt(dot(sub(c, b), sub(c, b))) +
                             std::sqrt(dot(sub(a, c), sub(a, c)));
    const double inradius = perimeter > 0 ? area2 / perimeter : 0;
    const uint32_t root = patch.find(f);
    if (inradius > roundness[root]) roundness[root] = inradius, probe[root] = f;
  }
  SeamVector<uint32_t> judged;
  for (uint32_t f = 0; f < result.size(); ++f)
    if (probe[f] != UINT32_MAX) judged.push_back(f);
  SeamVector<uint8_t> keep(result.size(), 1);
  SeamVector<long> verdict(judged.size(), 0);  // the winding number in front
  const uint32_t judges = judged.size() > 1 ? clamp_parts(parts) : 1;
  parallel_for(judges, [&](uint32_t part) {
    for (size_t i = part; i < judged.size(); i += judges) {
      const Face& f = result[probe[judged[i]]];
      const D3 a = d3(V[f.a]), b = d3(V[f.b]), c = d3(V[f.c]);
      D3 n = cross(sub(b, a), sub(c, a));
      const double len = std::sqrt(dot(n, n));
      const double step = 0.01 * roundness[judged[i]] / len;
      const D3 o = {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
      const Vec3 front{float(o.x + step * n.x), float(o.y + step * n.y), float(o.z + step * n.z)};
      verdict[i] = std::lround(winding_at(V, result, front));
    }
  });
  for (size_t i = 0; i < judged.size(); ++i)
    if (verdict[i] != 0) keep[judged[i]] = 0, r.insideOut += verdict[i] < 0;
  size_t out = 0;
  SeamVector<uint32_t> renumbered(result.size(), UINT32_MAX);
  for (uint32_t f = 0; f < result.size(); ++f) {
    if (!keep[patch.find(f)]) {
      ++r.facesDropped;
      continue;
    }
    renumbered[f] = uint32_t(out);
    result[out++] = result[f];
  }
  result.resize(out);
  m.faces.assign(result.begin(), result.end());
  size_t kept = 0;
  for (uint32_t f : left)
    if (renumbered[f] != UINT32_MAX) left[kept++] = renumbered[f];
  left.resize(kept);
  return r;
}

// Moves each vertex a hair (about kNudge of the size) against its normal, into its own solid,
// so that it no longer lies on a face it touched.
constexpr double kNudge = 2e-6;
void move_off(SolidMesh& m, SeamVector<uint32_t>& which) {
  std::sort(which.begin(), which.end());
  which.erase(std::unique(which.begin(), which.end()), which.end());
  const double size = mesh_size(m.vertices);
  const SeamVector<uint32_t> rep = join_equal_positions(m.vertices.data(), uint32_t(m.vertices.size()));
  SeamVector<D3> normal(which.size(), D3{0, 0, 0});
  for (const Face& f : m.faces) {
    const D3 n = cross(sub(d3(m.vertices[f.b]), d3(m.vertices[f.a])), sub(d3(m.vertices[f.c]), d3(m.vertices[f.a])));
    for (int c = 0; c < 3; ++c) {
      const auto it = std::lower_bound(which.begin(), which.end(), rep[f[c]]);
      if (it == which.end() || *it != rep[f[c]]) continue;
      D3& s = normal[size_t(it - which.begin())];
      s = {s.x + n.x, s.y + n.y, s.z + n.z};
    }
  }
  SeamVector<Vec3> to(which.size());
  SeamVector<uint8_t> moves(which.size(), 0);
  for (size_t i = 0; i < which.size(); ++i) {
    const double l = std::sqrt(dot(normal[i], normal[i]));
    if (!(l > 0)) continue;
    // Lengths and a sideways part that differ from vertex to vertex (a hash of its number, so
    // that runs agree): corners moved alike would keep what they share, such as faces in one
    // plane.
    uint64_t h = (which[i] + 1) * 0x9E3779B97F4A7C15ull;
    double jitter[4];
    for (double& j : jitter) {
      h ^= h >> 29, h *= 0xBF58476D1CE4E5B9ull, h ^= h >> 32;
      j = double(h >> 11) / double(1ull << 53);
    }
    const double step = kNudge * size * (0.5 + jitter[3]);
    const D3 dir = {normal[i].x / l + 0.5 * (jitter[0] - 0.5), normal[i].y / l + 0.5 * (jitter[1] - 0.5),
                    normal[i].z / l + 0.5 * (jitter[2] - 0.5)};
    const Vec3 p = m.vertices[which[i]];
    to[i] = {float(p.x - step * dir.x), float(p.y - step * dir.y), float(p.z - step * dir.z)};
    moves[i] = 1;
  }
  // Every vertex at that position moves with it.
  for (uint32_t v = 0; v < m.vertices.size(); ++v) {
    const auto it = std::lower_bound(which.begin(), which.end(), rep[v]);
    if (it != which.end() && *it == rep[v] && moves[size_t(it - which.begin())]) m.vertices[v] = to[size_t(it - which.begin())];
  }
}

}  // namespace

CutRepair cut_self_intersections(SolidMesh& m, uint32_t parts) {
  CutRepair total;
  SeamVector<uint32_t> among;
  bool flatten = true;
  SeamVector<uint8_t> pushed;
  for (int round = 0;; ++round) {
    SeamVector<uint32_t> touching, left;
    CutRepair r =
        cut_once(m, round < kTouchingRounds ? &touching : nullptr, round ? &among : nullptr, left, flatten, pushed, parts);
    // The pairs handed on are those of the mesh as it was given, before any push.
    if (flatten) total.pairs = r.pairs, total.pairsFound = std::move(r.pairsFound);
    flatten = false;
    if (r.flatPatchesPushed) {
      total.flatPatchesPushed = r.flatPatchesPushed;
      round = -1;
      continue;
    }
    total.facesCut += r.facesCut;
    total.facesDropped += r.facesDropped;
    total.insideOut += r.insideOut;
    if (touching.empty()) return total;
    move_off(m, touching);
    total.verticesMoved += uint32_t(touching.size());
    among = std::move(left);
  }
}

}  // namespace tv
