/*
 * Decides whether a triangle mesh bounds a solid and finds the pairs of faces that cross.
 * check_solid first gives corners at one position a common vertex index; the edge, fan, shell and
 * crossing steps then work on those joined faces, so a mesh stored with split vertices is judged
 * by its shape. Shared edges unite corners into fans and faces into shells, and each shell's
 * signed volume and the solid angles of the other shells settle which way it faces. Both crossing
 * searches pack the usable faces, build a box hierarchy over them, walk it for one face at a time
 * and map the hits back to the caller's face indices.
 */
#include "mesh/solid_check.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

#include "core/parallel.h"
#include "mesh/exact_predicates.h"
#include "mesh/face_bvh.h"
#include "mesh/mesh_check.h"
#include "mesh/topology.h"

namespace tv {
namespace {

// Touching boxes count as meeting, since faces that only touch can still be a pair. The comparison
// is written to fail on NaN, so a lane with a NaN bound is passed over.
bool boxes_meet(const float lo[3], const float hi[3], const BvhNode& n, int lane) {
  for (int k = 0; k < 3; ++k)
    if (!(lo[k] <= n.hi[k][lane] && hi[k] >= n.lo[k][lane])) return false;
  return true;
}

}  // namespace

// The atan2 gives half the angle, over the full range of signs, hence the factor 2. Seen from the
// origin, the triangle (1,0,0), (0,1,0), (0,0,1) has det = 1 and den = 1, so the result is 2 *
// pi/4 = pi/2, one eighth of the full 4 pi. Swapping two corners flips the sign of det and so of
// the angle.
double solid_angle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  const double ax = double(a.x) - p.x, ay = double(a.y) - p.y, az = double(a.z) - p.z;
  const double bx = double(b.x) - p.x, by = double(b.y) - p.y, bz = double(b.z) - p.z;
  const double cx = double(c.x) - p.x, cy = double(c.y) - p.y, cz = double(c.z) - p.z;
  const double la = std::sqrt(ax * ax + ay * ay + az * az), lb = std::sqrt(bx * bx + by * by + bz * bz),
               lc = std::sqrt(cx * cx + cy * cy + cz * cz);
  const double det = ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
  const double den = la * lb * lc + (ax * bx + ay * by + az * bz) * lc + (ax * cx + ay * cy + az * cz) * lb +
                     (bx * cx + by * cy + bz * cz) * la;
  return 2.0 * std::atan2(det, den);
}

// Sorting brings equal positions next to each other, and the index as last key puts the lowest
// index first in each run. Every vertex then copies the representative of the one before it, so
// vertices 2, 5 and 9 at one position all map to 2.
SeamVector<uint32_t> join_equal_positions(const Vec3* v, uint32_t nv) {
  SeamVector<uint32_t> order(nv), rep(nv);
  std::iota(order.begin(), order.end(), 0u);
  auto less = [v](uint32_t i, uint32_t j) {
    if (v[i].x != v[j].x) return v[i].x < v[j].x;
    if (v[i].y != v[j].y) return v[i].y < v[j].y;
    if (v[i].z != v[j].z) return v[i].z < v[j].z;
    return i < j;
  };
  // Non-finite vertices stay alone: they go last, each its own.
  auto finiteEnd = std::partition(order.begin(), order.end(), [v](uint32_t i) { return finite_point(v[i]); });
  // Only the finite part is sorted: NaN compares false with everything and would break the strict
  // ordering std::sort relies on.
  std::sort(order.begin(), finiteEnd, less);
  for (auto it = order.begin(); it != order.end(); ++it) {
    const uint32_t i = *it;
    if (it != order.begin() && it < finiteEnd) {
      const uint32_t p = *(it - 1);
      if (v[p].x == v[i].x && v[p].y == v[i].y && v[p].z == v[i].z) {
        rep[i] = rep[p];
        continue;
      }
    }
    rep[i] = i;
  }
  return rep;
}

namespace {

// Faces the crossing search takes: finite corners, not on one line.
bool searchable(const Vec3* v, const Face& F) {
  // The cheap tests come first, and collinear is reached only with three distinct, finite corners.
  if (F.a == F.b || F.b == F.c || F.a == F.c) return false;
  if (!finite_point(v[F.a]) || !finite_point(v[F.b]) || !finite_point(v[F.c])) return false;
  return !collinear(v[F.a], v[F.b], v[F.c]);
}

// Indexes x, y and z as three floats in a row, so Vec3 must keep them adjacent and in that order.
void face_box(const Vec3* v, const Face& F, float lo[3], float hi[3]) {
  for (int k = 0; k < 3; ++k) {
    const float a = (&v[F.a].x)[k], b = (&v[F.b].x)[k], c = (&v[F.c].x)[k];
    lo[k] = std::min({a, b, c});
    hi[k] = std::max({a, b, c});
  }
}

// Calls fn(j) for every face j of the hierarchy whose box meets [lo, hi].
template <class Fn>
void faces_near(const FaceBvh& bvh, const Vec3* v, const Face* packed, const float lo[3], const float hi[3], Fn&& fn) {
  // The hierarchy is balanced (quarters of a sorted curve), so its depth is below 16 for
  // any face count and a walk holds fewer than 64 nodes.
  uint32_t stack[128];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const BvhNode& node = bvh.nodes[stack[--top]];
    for (int lane = 0; lane < 4; ++lane) {
      if (!boxes_meet(lo, hi, node, lane)) continue;
      const uint32_t link = node.link[lane];
      if (!(link & kBvhLeaf)) {
        if (top < 128) stack[top++] = link;
        continue;
      }
      const uint32_t leaf = link & ~kBvhLeaf;
      for (int k = 0; k < 4; ++k) {
        // A leaf holds up to four faces; UINT32_MAX marks an unused slot, for which faceAt must
        // not be read.
        if (bvh.leaves[leaf].a[k] == UINT32_MAX) continue;
        const uint32_t j = bvh.faceAt[4 * leaf + k];
        const Face& G = packed[j];
        bool apart = false;
        for (int ax = 0; ax < 3 && !apart; ++ax) {
          const float a = (&v[G.a].x)[ax], b = (&v[G.b].x)[ax], c = (&v[G.c].x)[ax];
          // The lane's box covers a whole leaf, so each face's own box is tested again before the
          // costlier fn is called.
          apart = std::max({a, b, c}) < lo[ax] || std::min({a, b, c}) > hi[ax];
        }
        if (!apart) fn(j);
      }
    }
  }
}

// Runs search(slice) for `parts` even slices of n items, on the calling thread alone when n is
// small, as starting the workers would cost more than the search; then the pairs found, sorted,
// so the count of parts changes nothing in the result.
template <class Search>
SeamVector<std::pair<uint32_t, uint32_t>> gather_pairs(uint32_t n, uint32_t parts, Search&& search) {
  if (n < 20000) parts = 1;
  parts = clamp_parts(parts);
  // Each part writes to its own list, so the workers need no lock.
  std::vector<SeamVector<std::pair<uint32_t, uint32_t>>> found(parts);
  std::atomic<bool> failed{false};
  parallel_for(parts, [&](uint32_t k) {
    try {
      search(part_slice(parts, n, k), found[k]);
    } catch (const std::bad_alloc&) {
      // An exception must not leave a worker thread, so the failure is kept in a flag and thrown
      // again on the calling thread once the parts are done.
      failed = true;
    }
  });
  if (failed) throw std::bad_alloc();
  SeamVector<std::pair<uint32_t, uint32_t>> pairs;
  for (auto& f : found) pairs.insert(pairs.end(), f.begin(), f.end());
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

}  // namespace

SeamVector<std::pair<uint32_t, uint32_t>> intersecting_face_pairs(const Vec3* v, const Face* faces, uint32_t nf,
                                                                   uint32_t parts) {
  SeamVector<uint32_t> eligible;
  SeamVector<Face> packed;
  for (uint32_t f = 0; f < nf; ++f)
    if (searchable(v, faces[f])) eligible.push_back(f), packed.push_back(faces[f]);
  if (eligible.empty()) return {};
  FaceBvh bvh;
  if (!build_face_bvh(v, packed.data(), uint32_t(packed.size()), bvh)) throw std::bad_alloc();
  return gather_pairs(uint32_t(eligible.size()), parts, [&](Slice s, SeamVector<std::pair<uint32_t, uint32_t>>& out) {
    for (uint32_t i = s.begin; i < s.end; ++i) {
      const Face& F = packed[i];
      float lo[3], hi[3];
      face_box(v, F, lo, hi);
      faces_near(bvh, v, packed.data(), lo, hi, [&](uint32_t j) {
        // Each pair is met from both its faces; j > i keeps one of the two and also drops the face
        // itself. As eligible is ascending, the mapped pair stays in order: with eligible {0, 2,
        // 5}, the packed pair (1, 2) becomes (2, 5).
        if (j > i && faces_meet(v, F, packed[j])) out.push_back({eligible[i], eligible[j]});
      });
    }
  });
}

// The hierarchy holds the changed faces, while the loop runs over all nf faces and asks which
// changed ones lie near. `changed` must be ascending for the binary search below, and without
// repeats, as a face listed twice would give its pairs twice.
SeamVector<std::pair<uint32_t, uint32_t>> intersecting_face_pairs_with(const Vec3* v, const Face* faces, uint32_t nf,
                                                                        const SeamVector<uint32_t>& changed,
                                                                        uint32_t parts) {
  SeamVector<uint32_t> picked;
  SeamVector<Face> packed;
  for (uint32_t f : changed)
    if (searchable(v, faces[f])) picked.push_back(f), packed.push_back(faces[f]);
  if (picked.empty()) return {};
  FaceBvh bvh;
  if (!build_face_bvh(v, packed.data(), uint32_t(packed.size()), bvh)) throw std::bad_alloc();
  SeamVector<std::pair<uint32_t, uint32_t>> pairs =
      gather_pairs(nf, parts, [&](Slice s, SeamVector<std::pair<uint32_t, uint32_t>>& out) {
        for (uint32_t g = s.begin; g < s.end; ++g) {
          float lo[3], hi[3];
          face_box(v, faces[g], lo, hi);
          bool usable = true, asked = false;
          faces_near(bvh, v, packed.data(), lo, hi, [&](uint32_t j) {
            const uint32_t f = picked[j];
            if (f == g) return;
            // Whether g itself is usable is worked out at the first hit and kept, so faces far
            // from every change never pay for the collinear test.
            if (!asked) usable = searchable(v, faces[g]), asked = true;
            // Pairs of two changed faces are met from both sides: only the one way counts.
            if (!usable || (g > f && std::binary_search(picked.begin(), picked.end(), g))) return;
            // With 3 and 8 both changed, g = 8 meeting f = 3 is skipped above and g = 3 meeting f
            // = 8 gives (3, 8). If only 3 changed, g = 8 gives that pair here.
            const uint32_t first = std::min(f, g), second = std::max(f, g);
            if (faces_meet(v, faces[first], faces[second])) out.push_back({first, second});
          });
        }
      });
  return pairs;
}

SolidVerdict check_solid(const Vec3* v, uint32_t nv, const Face* faces, uint32_t nf, uint32_t parts) {
  SolidVerdict r;
  r.faces = nf;
  const SeamVector<uint32_t> rep = join_equal_positions(v, nv);
  SeamVector<Face> F(nf);
  SeamVector<uint8_t> used(nv);
  for (uint32_t f = 0; f < nf; ++f) {
    F[f] = {rep[faces[f].a], rep[faces[f].b], rep[faces[f].c]};
    // Marked by the stored index, not the joined one, so non-finite vertices are counted as stored
    // and those no face uses are ignored.
    used[faces[f].a] = used[faces[f].b] = used[faces[f].c] = 1;
  }
  auto note = [&r](const Vec3& p) {
    // The first call wins, so the order of the checks below decides which problem the reported
    // place belongs to.
    if (!r.hasNear) r.near = p, r.hasNear = true;
  };
  for (uint32_t i = 0; i < nv; ++i)
    if (used[i] && !finite_point(v[i])) ++r.nonFiniteVertices;

  for (uint32_t f = 0; f < nf; ++f) {
    const Face& g = F[f];
    if (g.a == g.b || g.b == g.c || g.a == g.c) {
      ++r.degenerateFaces;
      note(v[g.a]);
      // Leaves before the collinear test so that a face is counted once. A collinear face with
      // three distinct corners still takes part in the edge, fan and shell steps.
      continue;
    }
    if (finite_point(v[g.a]) && finite_point(v[g.b]) && finite_point(v[g.c]) && collinear(v[g.a], v[g.b], v[g.c])) {
      ++r.degenerateFaces;
      note(v[g.a]);
    }
  }
  // Edges of the faces without a repeated corner.
  const EdgeTopology topo = build_edge_topology(F.data(), nf, nv);
  // Corner i of face f has the number 3 * f + i, the same numbering the half-edges use.
  UnionFind corners(size_t(nf) * 3), shells(nf);
  for (uint32_t e = 0; e < topo.edge_count(); ++e) {
    const uint32_t b = topo.first[e], k = topo.uses(e);
    const HalfEdge h0 = topo.half[b];
    const uint32_t from0 = h0.from(F.data()), lo = std::min(from0, h0.to(F.data()));
    if (k == 1) {
      ++r.boundaryEdges;
      note(v[lo]);
    } else if (k > 2) {
      ++r.nonManifoldEdges;
      note(v[lo]);
    } else if (topo.half[b + 1].from(F.data()) == from0) {
      ++r.misorientedEdges;
      note(v[lo]);
    }
    for (uint32_t i = b + 1; i < b + k; ++i) {
      // The corners of the two faces at each end of the edge, whichever way each walks it.
      const HalfEdge h = topo.half[i];
      const bool same = h.from(F.data()) == from0;
      shells.unite(h0.face(), h.face());
      corners.unite(h0.corner, same ? h.corner : h.to_corner());
      corners.unite(h0.to_corner(), same ? h.to_corner() : h.corner);
    }
  }
  // Fans: distinct corner groups per vertex.
  {
    // Each entry packs the vertex in the high half and its corner group in the low half. After
    // sorting and removing repeats, a vertex with one fan has one entry; two cones touching at
    // their tips leave two for that vertex.
    SeamVector<uint64_t> vg;
    vg.reserve(size_t(nf) * 3);
    for (uint32_t f = 0; f < nf; ++f) {
      const Face& g = F[f];
      if (g.a == g.b || g.b == g.c || g.a == g.c) continue;
      for (uint32_t i = 0; i < 3; ++i) vg.push_back(uint64_t(g[int(i)]) << 32 | corners.find(3 * f + i));
    }
    std::sort(vg.begin(), vg.end());
    vg.erase(std::unique(vg.begin(), vg.end()), vg.end());
    // Counts a vertex at its second entry only: three groups at vertex 7 are counted when i
    // reaches the second, and the third is skipped because the entry two back is also 7.
    for (size_t i = 1; i < vg.size(); ++i)
      if ((vg[i] >> 32) == (vg[i - 1] >> 32) && (i < 2 || (vg[i - 2] >> 32) != (vg[i] >> 32))) {
        ++r.nonManifoldVertices;
        note(v[uint32_t(vg[i] >> 32)]);
      }
  }
  // These flags also hold for a mesh without faces, which is why the later tests ask for shells >
  // 0 and nf > 0.
  r.closed = r.boundaryEdges == 0;
  r.manifold = r.nonManifoldEdges == 0 && r.nonManifoldVertices == 0;
  r.oriented = r.misorientedEdges == 0;
  const bool finite = r.nonFiniteVertices == 0;

  // Shells and their volumes.
  SeamVector<uint32_t> shellOf(nf, UINT32_MAX), shellRoot;
  for (uint32_t f = 0; f < nf; ++f) {
    const Face& g = F[f];
    if (g.a == g.b || g.b == g.c || g.a == g.c) continue;
    const uint32_t root = shells.find(f);
    // The root's slot doubles as the table from root to shell number, so it may be filled before
    // the loop gets to that face. Shells are numbered in the order of their first faces.
    if (shellOf[root] == UINT32_MAX) shellOf[root] = uint32_t(shellRoot.size()), shellRoot.push_back(root);
    shellOf[f] = shellOf[root];
  }
  r.shells = uint32_t(shellRoot.size());
  SeamVector<double> shellVolume(r.shells);
  if (finite)
    for (uint32_t f = 0; f < nf; ++f)
      if (shellOf[f] != UINT32_MAX) shellVolume[shellOf[f]] += signed_volume6(v[F[f].a], v[F[f].b], v[F[f].c]) / 6.0;
  // Cavities carry negative volumes, so the sum is the material enclosed: a cube of side 3 with a
  // cavity of side 1 gives 27 - 1 = 26.
  for (double s : shellVolume) r.volume += s;

  if (finite) {
    // Takes the joined faces, so that neighbours with split vertices are seen to share their
    // corners instead of being reported as crossing.
    const auto pairs = intersecting_face_pairs(v, F.data(), nf, parts);
    r.selfIntersectingPairs = uint32_t(pairs.size());
    if (!pairs.empty()) note(v[F[pairs[0].first].a]);
  }

  // Each shell against the others: a vertex of it lies outside them all (winding 0) and its
  // volume is positive, or inside one (winding 1) and it is a cavity with a negative volume.
  // Beyond kNestingShells shells (or a very large product of shells and faces) only the
  // signs are asked for.
  r.outward = finite && r.closed && r.manifold && r.oriented && r.shells > 0;
  if (r.outward) {
    for (uint32_t s = 0; s < r.shells && r.outward; ++s) {
      int winding = 0;
      // When nesting is not checked, winding stays 0 and every shell must then have a positive
      // volume.
      if (nesting_checked(r.shells, nf)) {
        const Vec3 p = v[F[shellRoot[s]].a];
        double total = 0;
        for (uint32_t f = 0; f < nf; ++f)
          if (shellOf[f] != UINT32_MAX && shellOf[f] != s) total += solid_angle(p, v[F[f].a], v[F[f].b], v[F[f].c]);
        // The sum is a whole multiple of 4 pi up to rounding, as the other shells are closed here.
        // A solid lying within a cavity gets +1 from the outer shell and -1 from the cavity, so
        // winding 0, and must be positive like an outer shell.
        winding = int(std::lround(total / (4.0 * M_PI)));
      }
      const bool ok = (winding == 0 && shellVolume[s] > 0) || (winding == 1 && shellVolume[s] < 0);
      if (!ok) {
        r.outward = false;
        note(v[F[shellRoot[s]].a]);
      }
    }
  }
  r.solid = nf > 0 && finite && r.closed && r.manifold && r.oriented && r.outward && r.selfIntersectingPairs == 0 &&
            r.degenerateFaces == 0;
  return r;
}

std::string verdict_line(const SolidVerdict& v) {
  if (v.solid) return "solid";
  std::string s;
  add_count(s, v.nonFiniteVertices, "vertex with a non-finite coordinate", "vertices with a non-finite coordinate");
  add_count(s, v.boundaryEdges, "boundary edge", "boundary edges");
  add_count(s, v.nonManifoldEdges, "non-manifold edge", "non-manifold edges");
  add_count(s, v.nonManifoldVertices, "non-manifold vertex", "non-manifold vertices");
  add_count(s, v.misorientedEdges, "edge wound against its neighbour", "edges wound against their neighbours");
  add_count(s, v.degenerateFaces, "degenerate face", "degenerate faces");
  add_count(s, v.selfIntersectingPairs, "self-intersecting pair", "self-intersecting pairs");
  // Every other cause has a count of its own, so with no count left either there are no faces or a
  // shell failed the outward test.
  if (s.empty()) s = v.faces == 0 ? " no faces" : " normals pointing inwards";
  s = "not solid:" + s + " left";
  if (v.hasNear) {
    char buf[96];
    // Four significant digits are printed, so 123.456 appears as 123.5; the place is a pointer for
    // a reader, not an exact coordinate.
    std::snprintf(buf, sizeof buf, " near (%.4g, %.4g, %.4g)", v.near.x, v.near.y, v.near.z);
    s += buf;
  }
  return s;
}

}  // namespace tv
