// Half-edge grouping, boundary loops, disjoint sets and vertex-connected chunks.
#include "mesh/topology.h"

#include <algorithm>

namespace tv {

// Turns an indexed face list into two independent groupings: faces by shared edge, and faces by
// shared vertex. build_edge_topology sorts half-edges so that those of one undirected edge lie
// together, and boundary_loops then walks the edges with a single use to list the holes. It
// indexes per-vertex tables with the stored corners, so it needs an nv no smaller than the one the
// topology was built with. face_chunks needs no edges: it merges corners in DisjointSets and
// numbers the resulting sets.
EdgeTopology build_edge_topology(const Face* faces, uint32_t nf, uint32_t nv) {
  EdgeTopology t;
  t.half.reserve(size_t(nf) * 3);
  for (uint32_t f = 0; f < nf; ++f) {
    const Face& fc = faces[f];
    if (fc.a >= nv || fc.b >= nv || fc.c >= nv) continue;
    if (fc.a == fc.b || fc.b == fc.c || fc.a == fc.c) continue;
    for (int k = 0; k < 3; ++k) t.half.push_back({fc[k], fc[(k + 1) % 3], f});
  }
  // Both directions of an edge get one key: 5 -> 2 and 2 -> 5 both give lo 2, hi 5, so sorting
  // makes them neighbours.
  auto key = [](const HalfEdge& h) {
    const uint32_t lo = std::min(h.from, h.to), hi = std::max(h.from, h.to);
    return (uint64_t(lo) << 32) | hi;
  };
  std::sort(t.half.begin(), t.half.end(), [&](const HalfEdge& x, const HalfEdge& y) {
    const uint64_t kx = key(x), ky = key(y);
    return kx != ky ? kx < ky : x.face < y.face;
  });
  t.first.reserve(t.half.size() / 2 + 2);
  for (size_t i = 0; i < t.half.size(); ++i)
    if (i == 0 || key(t.half[i]) != key(t.half[i - 1])) t.first.push_back(uint32_t(i));
  // The closing entry lets uses() subtract for the last edge too; with no half-edges, first is {0}
  // and edge_count() is 0.
  t.first.push_back(uint32_t(t.half.size()));
  return t;
}

std::vector<std::vector<uint32_t>> boundary_loops(const EdgeTopology& topo, uint32_t nv) {
  // Boundary half-edges, grouped by the vertex they leave.
  std::vector<HalfEdge> out;
  for (uint32_t e = 0; e < topo.edge_count(); ++e)
    if (topo.uses(e) == 1) out.push_back(topo.half[topo.first[e]]);
  std::sort(out.begin(), out.end(), [](const HalfEdge& x, const HalfEdge& y) {
    return x.from != y.from ? x.from < y.from : x.to < y.to;
  });
  std::vector<uint32_t> startOf(size_t(nv) + 1, 0);
  for (const HalfEdge& h : out) ++startOf[h.from + 1];
  // Counts were stored one place up, so the running sum turns them into starts: counts 2, 0, 1
  // become 0, 2, 2, 3.
  for (uint32_t v = 0; v < nv; ++v) startOf[v + 1] += startOf[v];
  std::vector<uint32_t> nextUnused(startOf.begin(), startOf.end() - 1);  // per vertex
  // Hands out each boundary half-edge once, which is why the walks below must end.
  auto take = [&](uint32_t v, HalfEdge& h) {
    if (nextUnused[v] == startOf[v + 1]) return false;
    h = out[nextUnused[v]++];
    return true;
  };

  std::vector<std::vector<uint32_t>> loops;
  std::vector<int64_t> pos(nv, -1);  // the vertex's place in the current walk
  std::vector<uint32_t> path;
  for (uint32_t v0 = 0; v0 < nv; ++v0) {
    HalfEdge h;
    while (take(v0, h)) {
      path.assign(1, v0);
      pos[v0] = 0;
      for (;;) {
        const uint32_t w = h.to;
        if (pos[w] >= 0) {
          // Back at a vertex of this walk: what lies between is one simple loop.
          const size_t p = size_t(pos[w]);
          loops.emplace_back(path.begin() + long(p), path.end());
          // The closing vertex stays on the path, since the walk goes on from it: path 4, 7, 9, 8
          // returning to 7 yields loop 7, 9, 8 and leaves 4, 7.
          for (size_t i = p + 1; i < path.size(); ++i) pos[path[i]] = -1;
          path.resize(p + 1);
        } else {
          pos[w] = int64_t(path.size());
          path.push_back(w);
        }
        if (!take(path.back(), h)) break;
      }
      // A walk that could not close is an open boundary piece, not a hole.
      for (uint32_t u : path) pos[u] = -1;
    }
  }
  return loops;
}

DisjointSets::DisjointSets(uint32_t n) : parent(n) {
  for (uint32_t i = 0; i < n; ++i) parent[i] = i;
}

uint32_t DisjointSets::find(uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

void DisjointSets::unite(uint32_t a, uint32_t b) {
  a = find(a);
  b = find(b);
  if (a < b) parent[b] = a;
  else if (b < a) parent[a] = b;
}

uint32_t face_chunks(const Face* faces, uint32_t nf, uint32_t nv, std::vector<uint32_t>& chunkOf) {
  DisjointSets sets(nv);
  for (uint32_t f = 0; f < nf; ++f) {
    const Face& fc = faces[f];
    if (fc.a >= nv || fc.b >= nv || fc.c >= nv) continue;
    sets.unite(fc.a, fc.b);
    sets.unite(fc.a, fc.c);
  }
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  std::vector<uint32_t> idOfRoot(nv, kNone);
  chunkOf.assign(nf, kNone);
  uint32_t chunks = 0;
  for (uint32_t f = 0; f < nf; ++f) {
    const Face& fc = faces[f];
    if (fc.a >= nv || fc.b >= nv || fc.c >= nv) continue;
    // A reference, so the first face of a set fixes the number for later ones; skipped faces keep
    // kNone.
    uint32_t& id = idOfRoot[sets.find(fc.a)];
    if (id == kNone) id = chunks++;
    chunkOf[f] = id;
  }
  return chunks;
}

}  // namespace tv
