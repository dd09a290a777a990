/*
 * Repairs an indexed triangle mesh in place, in steps that weld vertices, drop bad or duplicate
 * faces, take apart crowded edges and vertices, turn shells outward and compact the vertex array.
 * Much of the work rests on one edge list sorted by edge key: the faces on an edge form a run, and
 * the run's length tells an open edge (1), an ordinary one (2) and a crowded one (3 or more).
 * Edges match by vertex index, not position, so corners at equal positions count as neighbours
 * only once welded. The splitting, turning and flat-shell steps can share a list through EdgeList,
 * clearing `current` when they change faces.
 */
#include "mesh/solid_stages.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "mesh/coherent_orientation.h"
#include "mesh/exact_predicates.h"
#include "mesh/holes.h"
#include "mesh/mesh_check.h"
#include "mesh/solid_check.h"

namespace tv {
namespace {

// Such a face has an edge from a vertex to itself, so the edge list leaves it out and the shell
// numbering gives it no shell.
bool repeated(const Face& f) { return f.a == f.b || f.b == f.c || f.a == f.c; }

// Every face's edges, grouped by edge (faces in increasing order within a group).
SeamVector<FaceEdge> face_edges(const SeamVector<Face>& faces) {
  // Dealing by the lower index matches the key, which holds that index in its high half, so the
  // whole list comes out sorted by key. The binary searches in the stages below depend on that.
  return records_by_vertex<FaceEdge>(
      vertex_bound(faces),
      [&faces](auto&& emit) {
        // This runs twice, once to count and once to deal, so what it emits must depend on the
        // faces alone.
        for (uint32_t f = 0; f < faces.size(); ++f) {
          if (repeated(faces[f])) continue;
          for (int i = 0; i < 3; ++i) {
            const uint32_t a = faces[f][i], b = faces[f][(i + 1) % 3];
            // Face {5, 2, 9} gives 5-2 (key 2,5; forward 0; slot 0), 2-9 (key 2,9; forward 1; slot
            // 1) and 9-5 (key 5,9; forward 0; slot 2).
            emit(std::min(a, b), FaceEdge{undirected_key(a, b), f, uint8_t(a < b), uint8_t(i)});
          }
        }
      },
      [](const FaceEdge& x, const FaceEdge& y) { return x.key != y.key ? x.key < y.key : x.face < y.face; });
}

// Keeps the faces whose flag is 0, in order.
uint32_t drop_faces(SolidMesh& m, const SeamVector<uint8_t>& drop) {
  // The write position does not pass the read position, so no face is overwritten before it is
  // read. `drop` needs an entry for each face, including those appended since it was made.
  size_t out = 0;
  for (size_t f = 0; f < m.faces.size(); ++f)
    if (!drop[f]) m.faces[out++] = m.faces[f];
  const uint32_t removed = uint32_t(m.faces.size() - out);
  m.faces.resize(out);
  return removed;
}

double len(D3 a) { return std::sqrt(dot(a, a)); }

// The edge list of the faces as they are: the one handed in when it is current, else built
// (and kept in it, for the caller's next stage).
const SeamVector<FaceEdge>& current_edges(const SolidMesh& m, EdgeList* given, EdgeList& own) {
  // The result refers into `given` or `own`, so `own` has to live as long as the caller uses the
  // list.
  EdgeList& list = given ? *given : own;
  if (!list.current) {
    list.edges = face_edges(m.faces);
    list.current = true;
  }
  return list.edges;
}

// Shells: faces joined through edges any number of faces share.
SeamVector<uint32_t> shell_of_faces(const SeamVector<Face>& faces, const SeamVector<FaceEdge>& he, uint32_t& count) {
  // Uniting neighbouring entries of a run is enough to chain all its faces into one set, however
  // many there are.
  UnionFind uf(faces.size());
  for (size_t i = 1; i < he.size(); ++i)
    if (he[i].key == he[i - 1].key) uf.unite(he[i].face, he[i - 1].face);
  // UINT32_MAX stays on faces with a repeated corner; callers test for it before using the number
  // as an index.
  SeamVector<uint32_t> shell(faces.size(), UINT32_MAX);
  count = 0;
  for (uint32_t f = 0; f < faces.size(); ++f) {
    if (repeated(faces[f])) continue;
    const uint32_t r = uf.find(f);
    // A set's root is its smallest face, so it is reached first and takes the number. Shells are
    // therefore numbered in the order of their lowest faces.
    if (shell[r] == UINT32_MAX) shell[r] = count++;
    shell[f] = shell[r];
  }
  return shell;
}

}  // namespace

uint32_t weld_solid(SolidMesh& m, float tolerance) {
  const uint32_t nv = uint32_t(m.vertices.size());
  SeamVector<uint32_t> rep;
  // Written as a negation so that a NaN tolerance also takes the exact path.
  if (!(tolerance > 0)) {
    rep = join_equal_positions(m.vertices.data(), nv);
  } else {
    rep.resize(nv);
    using Cells = std::unordered_multimap<uint64_t, uint32_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
                                          SeamAllocator<std::pair<const uint64_t, uint32_t>>>;
    Cells cells;
    // Cells are one tolerance wide, so two points within tolerance differ by at most one cell on
    // an axis and the 27 cells around a point are enough. Floor keeps cells the same width across
    // zero: with tolerance 0.5, -0.2 falls in cell -1 and 0.2 in cell 0.
    auto cell = [tolerance](float x) { return int64_t(std::floor(double(x) / tolerance)); };
    auto key = [](int64_t x, int64_t y, int64_t z) {
      // Each axis keeps only its low 21 bits, so cells far apart can share a key. That costs extra
      // comparisons but joins nothing wrongly, since the coordinates themselves are compared
      // below.
      return (uint64_t(x) & 0x1FFFFF) << 42 | (uint64_t(y) & 0x1FFFFF) << 21 | (uint64_t(z) & 0x1FFFFF);
    };
    for (uint32_t i = 0; i < nv; ++i) {
      const Vec3& p = m.vertices[i];
      rep[i] = i;
      // A non-finite point stands for itself and stays out of the cells; its cell number could not
      // be converted to an integer.
      if (!finite_point(p)) continue;
      const int64_t cx = cell(p.x), cy = cell(p.y), cz = cell(p.z);
      bool found = false;
      for (int dx = -1; dx <= 1 && !found; ++dx)
        for (int dy = -1; dy <= 1 && !found; ++dy)
          for (int dz = -1; dz <= 1 && !found; ++dz) {
            auto range = cells.equal_range(key(cx + dx, cy + dy, cz + dz));
            for (auto it = range.first; it != range.second; ++it) {
              const Vec3& q = m.vertices[it->second];
              if (std::fabs(q.x - p.x) <= tolerance && std::fabs(q.y - p.y) <= tolerance &&
                  std::fabs(q.z - p.z) <= tolerance) {
                // Only kept vertices are in the cells, so `rep` leads straight to a kept vertex
                // and there are no chains to follow. With tolerance 1 and x at 0, 0.8 and 1.6, the
                // second joins the first, but the third is kept, being 1.6 from the only vertex
                // stored.
                rep[i] = it->second;
                found = true;
                break;
              }
            }
          }
      if (!found) cells.insert({key(cx, cy, cz), i});
    }
  }
  uint32_t joined = 0;
  for (uint32_t i = 0; i < nv; ++i) joined += rep[i] != i;
  // Joining both ends of an edge leaves a face like {4, 4, 9} in the list; remove_unusable_faces
  // is what takes it out.
  if (joined)
    for (Face& f : m.faces) f = {rep[f.a], rep[f.b], rep[f.c]};
  return joined;
}

uint32_t remove_unusable_faces(SolidMesh& m) {
  SeamVector<uint8_t> drop(m.faces.size());
  bool any = false;
  for (size_t f = 0; f < m.faces.size(); ++f) {
    const Face& g = m.faces[f];
    // The repeated-corner test comes first and spares the position lookups.
    drop[f] = repeated(g) || !finite_point(m.vertices[g.a]) || !finite_point(m.vertices[g.b]) ||
              !finite_point(m.vertices[g.c]);
    any |= drop[f] != 0;
  }
  return any ? drop_faces(m, drop) : 0;
}

uint32_t remove_duplicate_faces(SolidMesh& m) {
  const uint32_t nf = uint32_t(m.faces.size());
  struct Keyed {
    uint32_t lo, mid, hi, face;
  };
  // Sorting the three corners brings faces on the same vertices together whatever their winding or
  // starting corner. The face number breaks ties, so the first entry of a group is its earliest
  // face.
  const SeamVector<Keyed> keyed = records_by_vertex<Keyed>(
      vertex_bound(m.faces),
      [&m, nf](auto&& emit) {
        for (uint32_t f = 0; f < nf; ++f) {
          uint32_t c[3] = {m.faces[f].a, m.faces[f].b, m.faces[f].c};
          std::sort(c, c + 3);
          emit(c[0], Keyed{c[0], c[1], c[2], f});
        }
      },
      [](const Keyed& x, const Keyed& y) { return std::tie(x.lo, x.mid, x.hi, x.face) < std::tie(y.lo, y.mid, y.hi, y.face); });
  SeamVector<uint8_t> drop(nf);
  SeamVector<FaceEdge> he;
  bool any = false;
  for (size_t i = 0; i < nf;) {
    size_t j = i + 1;
    while (j < nf && keyed[j].lo == keyed[i].lo && keyed[j].mid == keyed[i].mid && keyed[j].hi == keyed[i].hi) ++j;
    // Groups whose corners repeat are left alone: they have no winding to compare.
    if (j - i == 1 || keyed[i].lo == keyed[i].mid || keyed[i].mid == keyed[i].hi) {
      i = j;
      continue;
    }
    any = true;
    // Built only when the first real group turns up, and good for all later groups because no face
    // changes until drop_faces at the end.
    if (he.empty()) he = face_edges(m.faces);
    // The winding of a face: whether it walks lo -> mid -> hi round.
    auto winding = [&m](uint32_t f, const Keyed& k) {
      const Face& g = m.faces[f];
      // With lo 2, mid 5 and hi 8, face {8, 2, 5} has lo at corner 1 and 5 after it, so the answer
      // is true; {2, 8, 5} has 8 after lo, so false.
      const int at = g.a == k.lo ? 0 : g.b == k.lo ? 1 : 2;
      return g[(at + 1) % 3] == k.mid;
    };
    const uint32_t first = keyed[i].face;
    const bool w0 = winding(first, keyed[i]);
    bool mixed = false;
    for (size_t k = i; k < j; ++k) mixed |= winding(keyed[k].face, keyed[i]) != w0;
    // Votes of the faces outside the group that share an edge: +1 for each that walks it
    // opposite to winding w0 (agreeing with it), -1 for each that walks it the same way.
    int vote = 0;
    if (mixed) {
      const Face& g = m.faces[first];
      for (int c = 0; c < 3; ++c) {
        const uint32_t a = g[c], b = g[(c + 1) % 3];
        const uint64_t key = undirected_key(a, b);
        auto it = std::lower_bound(he.begin(), he.end(), key, [](const FaceEdge& e, uint64_t k) { return e.key < k; });
        for (; it != he.end() && it->key == key; ++it) {
          bool inGroup = false;
          // Members of the group lie on these same edges and would otherwise vote on themselves.
          for (size_t k = i; k < j; ++k) inGroup |= keyed[k].face == it->face;
          if (inGroup) continue;
          // If the first face walks 3 -> 7 and a neighbour walks 7 -> 3, `forward` is 0 while a <
          // b is true, so the ways differ and the vote gains 1.
          const bool sameWay = bool(it->forward) == (a < b);
          vote += sameWay ? -1 : 1;
        }
      }
    }
    // Which face stays: the first, the first of the other winding, or none.
    uint32_t keep = first;
    if (mixed) {
      // On a tied vote this stays UINT32_MAX, which matches no face, so the whole group is
      // dropped.
      keep = UINT32_MAX;
      if (vote > 0) keep = first;
      if (vote < 0)
        for (size_t k = i; k < j && keep == UINT32_MAX; ++k)
          if (winding(keyed[k].face, keyed[i]) != w0) keep = keyed[k].face;
    }
    for (size_t k = i; k < j; ++k) drop[keyed[k].face] = keyed[k].face != keep;
    i = j;
  }
  return any ? drop_faces(m, drop) : 0;
}

uint32_t remove_slivers(SolidMesh& m) {
  uint32_t removed = 0;
  // Splitting a face can make new slivers, and a sliver whose face was already split has to wait,
  // so the search is repeated, at most 8 times.
  for (int pass = 0; pass < 8; ++pass) {
    SeamVector<uint32_t> slivers;
    for (uint32_t f = 0; f < m.faces.size(); ++f) {
      const Face& g = m.faces[f];
      if (!repeated(g) && collinear(m.vertices[g.a], m.vertices[g.b], m.vertices[g.c])) slivers.push_back(f);
    }
    if (slivers.empty()) break;
    const SeamVector<FaceEdge> he = face_edges(m.faces);
    // The edge list is made once per pass. A face marked in `touched` was changed or dropped
    // since, so its entries there can no longer be relied on.
    SeamVector<uint8_t> drop(m.faces.size()), touched(m.faces.size());
    bool progress = false;
    for (uint32_t f : slivers) {
      if (touched[f]) continue;
      // A copy, because the push_back below can move the face array.
      const Face g = m.faces[f];
      // The middle corner lies inside the segment of the other two, on the axis of largest
      // extent.
      int mid = 0;
      double best = -1;
      // Corner c is set against the edge between the other two. With corners at x = 0, 10 and 4 on
      // a line, the spans are 6, 4 and 10, so corner 2, at x = 4, is the middle one.
      for (int c = 0; c < 3; ++c) {
        const Vec3 &p = m.vertices[g[(c + 1) % 3]], &q = m.vertices[g[(c + 2) % 3]];
        const double span = std::max({std::fabs(double(p.x) - q.x), std::fabs(double(p.y) - q.y),
                                      std::fabs(double(p.z) - q.z)});
        if (span > best) best = span, mid = c;
      }
      const uint32_t mv = g[mid], p = g[(mid + 1) % 3], q = g[(mid + 2) % 3];
      const uint64_t key = undirected_key(p, q);
      auto it = std::lower_bound(he.begin(), he.end(), key, [](const FaceEdge& e, uint64_t k) { return e.key < k; });
      uint32_t across = UINT32_MAX, count = 0, slot = 0;
      for (; it != he.end() && it->key == key; ++it)
        if (it->face != f) across = it->face, slot = it->slot, ++count;
      touched[f] = 1;
      drop[f] = 1;
      progress = true;
      ++removed;
      // With no other face on the long edge, or several, the sliver goes without a split. The
      // count is tested first because `across` is still UINT32_MAX when nothing was found.
      if (count != 1 || touched[across]) continue;
      touched[across] = 1;
      const Face n = m.faces[across];
      const uint32_t x = n[int(slot)], y = n[int(slot + 1) % 3], d = n[int(slot + 2) % 3];
      // Both halves keep the winding: {1, 2, 3} split on its edge 1-2 at vertex 9 becomes {1, 9,
      // 3} in the old place and {9, 2, 3} at the end.
      m.faces[across] = {x, mv, d};
      m.faces.push_back({mv, y, d});
      // The flag arrays grow with the face list, so drop_faces finds an entry for the new half.
      drop.push_back(0);
      touched.push_back(1);
    }
    if (!progress) break;
    drop_faces(m, drop);
  }
  return removed;
}

ManifoldSplit split_non_manifold(SolidMesh& m, EdgeList* edges) {
  ManifoldSplit r;
  const uint32_t nf = uint32_t(m.faces.size());
  EdgeList own;
  const SeamVector<FaceEdge>& he = current_edges(m, edges, own);
  // One member per face corner, numbered 3 * face + corner. Joining two faces across an edge
  // unites their corners at both ends, so the sets left at a vertex are its fans.
  UnionFind corners(size_t(nf) * 3);
  auto corner = [&m](uint32_t f, uint32_t v) {
    const Face& g = m.faces[f];
    // `v` has to be a corner of the face; whatever is not the first or second is taken as the
    // third.
    return 3 * f + (g.a == v ? 0u : g.b == v ? 1u : 2u);
  };
  auto join = [&](uint32_t f, uint32_t g, uint32_t lo, uint32_t hi) {
    corners.unite(corner(f, lo), corner(g, lo));
    corners.unite(corner(f, hi), corner(g, hi));
  };
  struct Around {
    double angle;
    uint32_t face;
    bool forward;
  };
  SeamVector<Around> around;
  struct Pairing {
    double score;
    uint32_t above, below;
  };
  SeamVector<Pairing> pairs;
  // Edges of face f that no other face shares.
  auto loose_edges = [&](uint32_t f) {
    int n = 0;
    for (int c = 0; c < 3; ++c) {
      const uint64_t key = undirected_key(m.faces[f][c], m.faces[f][(c + 1) % 3]);
      // The comparison looks at the key alone, so the other fields of the probe do not matter.
      const auto range = std::equal_range(he.begin(), he.end(), FaceEdge{key, 0, 0, 0},
                                          [](const FaceEdge& x, const FaceEdge& y) { return x.key < y.key; });
      n += range.second - range.first == 1;
    }
    return n;
  };
  // The pieces the faces make joined across the edges two faces share: made when the first
  // edge with more faces is met.
  UnionFind pieces(0);
  auto same_piece = [&](uint32_t f, uint32_t g) {
    // An empty parent array means the pieces are not built yet.
    if (pieces.parent.empty()) {
      pieces = UnionFind(nf);
      for (size_t a = 0; a < he.size();) {
        size_t b = a;
        while (b < he.size() && he[b].key == he[a].key) ++b;
        if (b - a == 2) pieces.unite(he[a].face, he[a + 1].face);
        a = b;
      }
    }
    return pieces.find(f) == pieces.find(g);
  };
  SeamVector<uint8_t> taken;
  for (size_t i = 0; i < he.size();) {
    size_t j = i;
    while (j < he.size() && he[j].key == he[i].key) ++j;
    const uint32_t lo = uint32_t(he[i].key >> 32), hi = uint32_t(he[i].key);
    if (j - i == 2) {
      join(he[i].face, he[i + 1].face, lo, hi);
    } else if (j - i > 2) {
      ++r.edges;
      // The faces in their turn about the edge lo -> hi.
      const D3 p = d3(m.vertices[lo]), e = sub(d3(m.vertices[hi]), p);
      const double el = len(e);
      around.clear();
      D3 x{0, 0, 0}, y{0, 0, 0};
      for (size_t k = i; k < j; ++k) {
        const Face& g = m.faces[he[k].face];
        const uint32_t w = g[int(he[k].slot + 2) % 3];
        D3 rr = sub(d3(m.vertices[w]), p);
        const double t = el > 0 ? dot(rr, e) / (el * el) : 0;
        // Taking out the part along the edge leaves the direction square to it, so only the turn
        // about the edge counts.
        rr = {rr.x - t * e.x, rr.y - t * e.y, rr.z - t * e.z};
        if (k == i) {
          const double l = len(rr);
          // The first face sets angle 0. The fixed axes stand in where a length is zero, which
          // avoids dividing by it.
          x = l > 0 ? D3{rr.x / l, rr.y / l, rr.z / l} : D3{1, 0, 0};
          const D3 c = cross(e, x);
          const double cl = len(c);
          y = cl > 0 ? D3{c.x / cl, c.y / cl, c.z / cl} : D3{0, 1, 0};
        }
        around.push_back({std::atan2(dot(rr, y), dot(rr, x)), he[k].face, he[k].forward != 0});
      }
      std::sort(around.begin(), around.end(), [](const Around& a, const Around& b) {
        return a.angle != b.angle ? a.angle < b.angle : a.face < b.face;
      });
      // A face walking lo -> hi has its normal towards growing angle, so the solid side it
      // bounds lies below it in the turn, up to a face walking the edge the other way. Of the
      // pairs (i above, j below) the ones kept continue the surface best: faces whose other
      // edges are shared (not a loose flap), a wedge closest to a half turn, and where that
      // ties, one with no other face inside it (faces lying in the plane of either side are
      // not inside), then one of two faces of one piece: where two solids overlap along the
      // edge with faces in one plane, the wedges tie and pairing each solid's own faces is
      // what lets the vertices below take the two apart. Greedy, best first.
      const size_t n = around.size();
      pairs.clear();
      for (size_t a = 0; a < n; ++a) {
        if (!around[a].forward) continue;
        for (size_t b = 0; b < n; ++b) {
          if (around[b].forward) continue;
          double wedge = around[a].angle - around[b].angle;
          // Brings the wedge into the range above 0 up to a full turn. With `above` at 0.5 and
          // `below` at 3.0, -2.5 becomes about 3.78, some 0.64 off a half turn. Equal angles count
          // as a full turn.
          if (wedge <= 0) wedge += 2 * M_PI;
          size_t inside = 0;
          // Walks the turn from the lower face up to the upper one, wrapping past the end of the
          // list.
          for (size_t k = (b + 1) % n; k != a; k = (k + 1) % n)
            inside += around[k].angle != around[a].angle && around[k].angle != around[b].angle;
          const double loose = double(loose_edges(around[a].face) + loose_edges(around[b].face));
          const double apart = same_piece(around[a].face, around[b].face) ? 0.0 : 0.01;
          // A loose edge costs 4, more than the largest possible distance from a half turn (about
          // 3.14), so it outweighs the angle; the piece term of 0.01 only settles near ties. No
          // loose edges, a wedge of 3.0, one face inside and different pieces give 0.14 + 0.2 +
          // 0.01 = 0.35.
          pairs.push_back({4.0 * loose + std::fabs(wedge - M_PI) + 0.2 * double(inside) + apart, uint32_t(a), uint32_t(b)});
        }
      }
      std::sort(pairs.begin(), pairs.end(), [](const Pairing& x, const Pairing& y) {
        return x.score != y.score ? x.score < y.score : std::tie(x.above, x.below) < std::tie(y.above, y.below);
      });
      taken.assign(n, 0);
      for (const Pairing& q : pairs) {
        if (taken[q.above] || taken[q.below]) continue;
        taken[q.above] = taken[q.below] = 1;
        // Faces left without a partner are not joined here, so their corners stay apart unless
        // other edges connect them.
        join(around[q.above].face, around[q.below].face, lo, hi);
      }
    }
    i = j;
  }
  // Fans per vertex: corners grouped; the group of a vertex's lowest face keeps it.
  const uint32_t nv = uint32_t(m.vertices.size());
  SeamVector<uint32_t> groupOwner(size_t(nf) * 3, UINT32_MAX), firstGroup(nv, UINT32_MAX);
  SeamVector<uint32_t> splitSeen(nv);
  struct NewVertex {
    uint32_t source;
    uint32_t group;
  };
  SeamVector<NewVertex> made;
  for (uint32_t f = 0; f < nf; ++f) {
    Face& g = m.faces[f];
    if (repeated(g)) continue;
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = g[c], grp = corners.find(3 * f + uint32_t(c));
      if (firstGroup[v] == UINT32_MAX) firstGroup[v] = grp;
      if (firstGroup[v] == grp) continue;
      if (groupOwner[grp] == UINT32_MAX) {
        // The vertex is not there yet; this is the index it gets when `made` is appended in order
        // at the end. With 100 vertices, the first new one is 100 and the next 101.
        groupOwner[grp] = uint32_t(m.vertices.size() + made.size());
        made.push_back({v, grp});
        if (!splitSeen[v]) splitSeen[v] = 1, ++r.vertices;
      }
    }
  }
  // No face has changed here, so the caller's edge list stays current.
  if (made.empty()) return r;
  if (edges) edges->current = false;
  // Each new vertex moves a thousandth of the way to the centre of its fan's ring.
  SeamVector<D3> ring(made.size(), D3{0, 0, 0});
  SeamVector<uint32_t> ringCount(made.size());
  // The ring sums come before the faces are rewritten, because the new indices have no vertex
  // behind them until the last loop.
  for (uint32_t f = 0; f < nf; ++f) {
    Face& g = m.faces[f];
    if (repeated(g)) continue;
    for (int c = 0; c < 3; ++c) {
      const uint32_t owner = groupOwner[corners.find(3 * f + uint32_t(c))];
      if (owner == UINT32_MAX) continue;
      const uint32_t k = owner - nv;
      for (int o = 1; o < 3; ++o) {
        const Vec3& q = m.vertices[g[(c + o) % 3]];
        ring[k] = {ring[k].x + q.x, ring[k].y + q.y, ring[k].z + q.z};
        ++ringCount[k];
      }
    }
  }
  for (uint32_t f = 0; f < nf; ++f) {
    Face& g = m.faces[f];
    if (repeated(g)) continue;
    for (int c = 0; c < 3; ++c) {
      const uint32_t owner = groupOwner[corners.find(3 * f + uint32_t(c))];
      if (owner != UINT32_MAX) g[c] = owner;
    }
  }
  for (size_t k = 0; k < made.size(); ++k) {
    const Vec3 s = m.vertices[made[k].source];
    const double w = ringCount[k] ? 1.0 / ringCount[k] : 0;
    const double t = 1e-3;
    Vec3 moved{float(s.x + t * (ring[k].x * w - s.x)), float(s.y + t * (ring[k].y * w - s.y)),
               float(s.z + t * (ring[k].z * w - s.z))};
    // The step can vanish when rounded to float: near 1,000,000 floats are 0.0625 apart, so a move
    // of 0.01 is lost. Then x goes to the next float towards the ring's centre.
    if (moved.x == s.x && moved.y == s.y && moved.z == s.z) moved.x = std::nextafter(s.x, float(ring[k].x * w));
    m.vertices.push_back(moved);
  }
  return r;
}

OutwardTurn orient_outward(SolidMesh& m, bool nesting, bool coherent, EdgeList* edges) {
  OutwardTurn r;
  if (coherent) {
    const Orienting o = orient_coherently(m.faces.data(), uint32_t(m.faces.size()), m.vertices.data(),
                                          uint32_t(m.vertices.size()));
    r.facesTurned = o.facesTurned;
    r.conflicts = o.conflictsLeft;
    // Cleared before the list is fetched below, since turning faces changes their `forward` and
    // `slot` entries.
    if (edges && o.facesTurned) edges->current = false;
  }
  // Closed shells whose volume has the wrong sign turn whole. Without nesting every one should
  // be positive; with it, a shell's winding about one of its vertices from the other closed
  // shells (each counted as positive) is its depth, and odd depths are cavities.
  EdgeList own;
  const SeamVector<FaceEdge>& he = current_edges(m, edges, own);
  uint32_t shells = 0;
  const SeamVector<uint32_t> shell = shell_of_faces(m.faces, he, shells);
  if (shells == 0) return r;
  SeamVector<uint8_t> closed(shells, 1);
  for (size_t i = 0; i < he.size();) {
    size_t j = i;
    while (j < he.size() && he[j].key == he[i].key) ++j;
    // All faces on an edge belong to one shell, so looking up the first is enough. One edge
    // without exactly two faces makes the whole shell open.
    if (j - i != 2) closed[shell[he[i].face]] = 0;
    i = j;
  }
  SeamVector<double> volume(shells);
  SeamVector<uint32_t> sample(shells, UINT32_MAX);
  for (uint32_t f = 0; f < m.faces.size(); ++f) {
    if (shell[f] == UINT32_MAX) continue;
    const Face& g = m.faces[f];
    volume[shell[f]] += signed_volume6(m.vertices[g.a], m.vertices[g.b], m.vertices[g.c]);
    if (sample[shell[f]] == UINT32_MAX) sample[shell[f]] = g.a;
  }
  const bool nested = nesting && shells > 1 && nesting_checked(shells, uint32_t(m.faces.size()));
  SeamVector<uint8_t> flip(shells);
  bool any = false;
  for (uint32_t s = 0; s < shells; ++s) {
    // Open shells and those of zero volume have no sign to correct and keep their winding.
    if (!closed[s] || volume[s] == 0) continue;
    long depth = 0;
    if (nested) {
      const Vec3 p = m.vertices[sample[s]];
      double total = 0;
      for (uint32_t f = 0; f < m.faces.size(); ++f) {
        const uint32_t t = shell[f];
        if (t == UINT32_MAX || t == s || !closed[t]) continue;
        const Face& g = m.faces[f];
        const double w = solid_angle(p, m.vertices[g.a], m.vertices[g.b], m.vertices[g.c]);
        // Negating the angle of a shell with negative volume makes it count as if already turned,
        // so the result does not depend on which shells are wound wrongly.
        total += volume[t] < 0 ? -w : w;
      }
      // Each shell around the point adds a full 4 pi and one beside it adds nothing, up to
      // rounding that lround removes. A total near 8 pi is depth 2, which is even, so the shell
      // should be positive.
      depth = std::lround(total / (4.0 * M_PI));
    }
    const bool wantPositive = depth % 2 == 0;
    // Only noted here; the faces turn after the loop, so the volumes and angles for later shells
    // still match the faces.
    if ((volume[s] > 0) != wantPositive) flip[s] = 1, any = true;
  }
  if (!any) return r;
  if (edges) edges->current = false;
  for (uint32_t f = 0; f < m.faces.size(); ++f)
    if (shell[f] != UINT32_MAX && flip[shell[f]]) {
      // Swapping two corners reverses the winding and leaves corner a in place. A face already
      // turned by the coherent step is counted again.
      std::swap(m.faces[f].b, m.faces[f].c);
      ++r.facesTurned;
    }
  return r;
}

uint32_t remove_flat_shells(SolidMesh& m, EdgeList* edges) {
  EdgeList own;
  const SeamVector<FaceEdge>& he = current_edges(m, edges, own);
  uint32_t shells = 0;
  const SeamVector<uint32_t> shell = shell_of_faces(m.faces, he, shells);
  if (shells == 0) return 0;
  SeamVector<uint8_t> open(shells);
  for (size_t i = 0; i < he.size();) {
    size_t j = i;
    while (j < he.size() && he[j].key == he[i].key) ++j;
    if (j - i != 2) open[shell[he[i].face]] = 1;
    i = j;
  }
  // The bounds start at opposite infinities so that the first coordinate replaces both.
  SeamVector<double> volume(shells), lo(size_t(shells) * 3, HUGE_VAL), hi(size_t(shells) * 3, -HUGE_VAL);
  for (uint32_t f = 0; f < m.faces.size(); ++f) {
    const uint32_t s = shell[f];
    if (s == UINT32_MAX) continue;
    const Face& g = m.faces[f];
    volume[s] += signed_volume6(m.vertices[g.a], m.vertices[g.b], m.vertices[g.c]);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) {
        // Reads the coordinates by offset from x, so it relies on x, y and z lying one after
        // another in Vec3.
        const double x = (&m.vertices[g[c]].x)[k];
        lo[3 * s + k] = std::min(lo[3 * s + k], x);
        hi[3 * s + k] = std::max(hi[3 * s + k], x);
      }
  }
  SeamVector<uint8_t> drop(m.faces.size());
  bool any = false;
  for (uint32_t f = 0; f < m.faces.size(); ++f) {
    const uint32_t s = shell[f];
    if (s == UINT32_MAX) continue;
    const double dx = hi[3 * s] - lo[3 * s], dy = hi[3 * s + 1] - lo[3 * s + 1], dz = hi[3 * s + 2] - lo[3 * s + 2];
    const double diag = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The limit grows with the cube of the diagonal, so the mesh's scale does not matter. A shell
    // with diagonal 10 goes at a volume of 0.0001 or less; a unit cube, with volume 1 against a
    // limit of about 5.2e-7, stays.
    const bool flat = std::fabs(volume[s]) / 6.0 <= 1e-7 * diag * diag * diag;
    drop[f] = open[s] || flat;
    any |= drop[f] != 0;
  }
  if (!any) return 0;
  if (edges) edges->current = false;
  return drop_faces(m, drop);
}

uint32_t remove_unused_solid_vertices(SolidMesh& m) {
  const uint32_t nv = uint32_t(m.vertices.size());
  SeamVector<uint32_t> index(nv, UINT32_MAX);
  // 0 marks a used vertex until the next loop replaces it with the new index; UINT32_MAX marks an
  // unused one.
  for (const Face& f : m.faces) index[f.a] = index[f.b] = index[f.c] = 0;
  uint32_t out = 0;
  for (uint32_t i = 0; i < nv; ++i)
    if (index[i] == 0) {
      index[i] = out;
      // `out` is at most i, so moving down in place overwrites nothing still needed. With vertices
      // 0, 2 and 4 of five in use, they become 0, 1 and 2.
      m.vertices[out++] = m.vertices[i];
    }
  if (out == nv) return 0;
  m.vertices.resize(out);
  // Edge keys are made from vertex indices, so a list built before this renumbering no longer fits
  // and its owner has to clear `current`.
  for (Face& f : m.faces) f = {index[f.a], index[f.b], index[f.c]};
  return nv - out;
}

}  // namespace tv
