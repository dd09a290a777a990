// Self-intersections resolved by cutting: every crossing face pair is cut along the segment the
// two faces share, each cut face is triangulated with its segments as edges, the cut curves
// join the surfaces, and the pieces on the inside of the union go.
//
// Which edge crosses which face, and whether a crossing point lies inside a face or on its
// border, is decided by the exact predicates alone. Only the crossing points themselves are
// rounded to the mesh's floats; the triangulation of a face tests its points as rounded, so a
// face whose points would come out folded, or on top of each other, is refused. A crossing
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
void segment_pieces(const SeamVector<Vec3>& v, const CutSegment& s, SeamVector<std::pair<uint32_t, uint32_t>>& out) {
  SeamVector<uint32_t> pts = s.through;
  const D3 a = d3(v[s.a]), ab = sub(d3(v[s.b]), a);
  std::sort(pts.begin(), pts.end(), [&](uint32_t p, uint32_t q) { return dot(sub(d3(v[p]), a), ab) < dot(sub(d3(v[q]), a), ab); });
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
};
Projection projection(const Vec3& a, const Vec3& b, const Vec3& c) {
  const D3 n = cross(sub(d3(b), d3(a)), sub(d3(c), d3(a)));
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
};

// Triangulates face `f` (corners `corner`, in the mesh's positions `v`) with its cut; the
// triangles go to `out` as mesh faces. False when the cut cannot be made as the points round.
bool triangulate_cut(const SeamVector<Vec3>& v, const Face& corner, const FaceCut& cut,
                     SeamVector<Face>& out) {
  const Projection pr = projection(v[corner.a], v[corner.b], v[corner.c]);
  FaceTriangulation tr;
  auto add = [&](uint32_t vertex) {
    tr.vertex.push_back(vertex);
    tr.x.push_back(pr.x(v[vertex]));
    tr.y.push_back(pr.y(v[vertex]));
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
  // A side point rounded off its side can fold a triangle over.
  for (const auto& t : tr.tris)
    if (tr.orient(t[0], t[1], t[2]) <= 0) return false;
  for (uint32_t p : cut.inner)
    if (!tr.insert_inner(add(p))) return false;
  // Points that rounded onto one another cannot be told apart.
  for (uint32_t i = 0; i < tr.x.size(); ++i)
    for (uint32_t j = i + 1; j < tr.x.size(); ++j)
      if (tr.x[i] == tr.x[j] && tr.y[i] == tr.y[j]) return false;
  auto local_of = [&](uint32_t vertex) {
    for (uint32_t i = 0; i < tr.vertex.size(); ++i)
      if (tr.vertex[i] == vertex) return i;
    return UINT32_MAX;
  };
  SeamVector<uint64_t> kept;
  SeamVector<std::pair<uint32_t, uint32_t>> pieces;
  for (const CutSegment& seg : cut.segments) segment_pieces(v, seg, pieces);
  for (const auto& [a, b] : pieces) {
    const uint32_t p = local_of(a), q = local_of(b);
    if (p == UINT32_MAX || q == UINT32_MAX) return false;
    std::sort(kept.begin(), kept.end());
    if (!tr.insert_segment(p, q, kept)) return false;
    kept.push_back(undirected_key(a, b));
  }
  for (const auto& t : tr.tris) {
    if (tr.orient(t[0], t[1], t[2]) <= 0) return false;
    out.push_back({tr.vertex[t[0]], tr.vertex[t[1]], tr.vertex[t[2]]});
  }
  return true;
}

double winding_at(const SeamVector<Vec3>& v, const SeamVector<Face>& faces, const Vec3& p) {
  double total = 0;
  for (const Face& f : faces) total += solid_angle(p, v[f.a], v[f.b], v[f.c]);
  return total / (4.0 * M_PI);
}

constexpr double kCutWork = 5e7;

// One round: the groups that can be cut are cut. With `touching` given, the groups refused
// leave corners there to be moved: of pairs that touch rather than cross (a corner on the
// other face's plane, faces in one plane, an edge through the other face's side), those of
// the first face; of faces whose points, rounded, cannot be triangulated, theirs and those of
// the faces cutting them.
// With `among`, crossings are looked for among those faces only (the groups an earlier round
// refused); `left` gets the faces of the groups this round refuses, as numbered after it.
CutRepair cut_once(SolidMesh& m, SeamVector<uint32_t>* touching, const SeamVector<uint32_t>* among,
                   SeamVector<uint32_t>& left) {
  CutRepair r;
  const uint32_t nf = uint32_t(m.faces.size());
  const SeamVector<uint32_t> rep = join_equal_positions(m.vertices.data(), uint32_t(m.vertices.size()));
  SeamVector<Face> J(nf);
  for (uint32_t f = 0; f < nf; ++f) J[f] = {rep[m.faces[f].a], rep[m.faces[f].b], rep[m.faces[f].c]};
  SeamVector<std::pair<uint32_t, uint32_t>> pairs;
  if (among) {
    SeamVector<Face> some(among->size());
    for (size_t i = 0; i < among->size(); ++i) some[i] = J[(*among)[i]];
    pairs = intersecting_face_pairs(m.vertices.data(), some.data(), uint32_t(some.size()));
    for (auto& [f, g] : pairs) f = (*among)[f], g = (*among)[g];
  } else {
    pairs = intersecting_face_pairs(m.vertices.data(), J.data(), nf);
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
  SeamVector<uint8_t> refused(nf);
  auto refuse = [&](uint32_t f) { refused[group.find(f)] = 1; };

  SeamVector<Vec3>& V = m.vertices;
  const uint32_t firstNew = uint32_t(V.size());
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
    const Projection pr = projection(V[F.a], V[F.b], V[F.c]);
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
    V.push_back({float((d[0] * c12.x + d[1] * c20.x + d[2] * c01.x) / det),
                 float((d[0] * c12.y + d[1] * c20.y + d[2] * c01.y) / det),
                 float((d[0] * c12.z + d[1] * c20.z + d[2] * c01.z) / det)});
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
    if (triangulate_cut(V, J[f], cut, out)) continue;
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
  for (uint32_t f : orderedCut) triangulate_cut(V, J[f], cuts[f], result);
  r.facesCut = uint32_t(orderedCut.size());

  // Patches: faces joined across every edge but the cut segments.
  SeamVector<uint64_t> cutEdges;
  SeamVector<std::pair<uint32_t, uint32_t>> pieces;
  for (uint32_t f : orderedCut)
    for (const CutSegment& seg : cuts[f].segments) segment_pieces(V, seg, pieces);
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
  parallel_for(judged.size() > 1 ? kRunnerParts : 1, [&](uint32_t part) {
    for (size_t i = part; i < judged.size(); i += kRunnerParts) {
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
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const Vec3& p : m.vertices)
    if (finite_point(p))
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], double((&p.x)[k])), hi[k] = std::max(hi[k], double((&p.x)[k]));
  const double size = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                (hi[2] - lo[2]) * (hi[2] - lo[2]));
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
    const Vec3 q{float(p.x - step * dir.x), float(p.y - step * dir.y), float(p.z - step * dir.z)};
    // Every vertex at that position moves with it.
    for (uint32_t v = 0; v < m.vertices.size(); ++v)
      if (rep[v] == which[i]) m.vertices[v] = q;
  }
}

}  // namespace

CutRepair cut_self_intersections(SolidMesh& m) {
  CutRepair total;
  SeamVector<uint32_t> among;
  for (int round = 0;; ++round) {
    SeamVector<uint32_t> touching, left;
    CutRepair r = cut_once(m, round < kTouchingRounds ? &touching : nullptr, round ? &among : nullptr, left);
    if (round == 0) total.pairs = r.pairs;
    if (round == 0) total.pairsFound = std::move(r.pairsFound);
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
