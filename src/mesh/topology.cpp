// Half-edge grouping, boundary loops, disjoint sets and vertex-connected chunks.
#include "mesh/topology.h"

#include <algorithm>

namespace tv {

EdgeTopology build_edge_topology(const Face* faces, uint32_t nf, uint32_t nv) {
  EdgeTopology t;
  t.half.reserve(size_t(nf) * 3);
  for (uint32_t f = 0; f < nf; ++f) {
    const Face& fc = faces[f];
    if (fc.a >= nv || fc.b >= nv || fc.c >= nv) continue;
    if (fc.a == fc.b || fc.b == fc.c || fc.a == fc.c) continue;
    for (int k = 0; k < 3; ++k) t.half.push_back({fc[k], fc[(k + 1) % 3], f});
  }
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
  t.first.push_back(uint32_t(t.half.size()));
  return t;
}

std::vector<std::vector<uint32_t>> boundary_loops(const EdgeTopology& topo, uint32_t nv) {
  // The boundary edges, each as the one half-edge its face gives it.
  std::vector<HalfEdge> border;
  for (uint32_t e = 0; e < topo.edge_count(); ++e)
    if (topo.uses(e) == 1) border.push_back(topo.half[topo.first[e]]);
  // Each vertex's ends of boundary edges: first the edges that leave it the way their face
  // walks them, then those that reach it, each group by the far vertex. A walk takes the
  // first end still unused, so along a consistently wound border it only ever goes the
  // faces' way, and goes against them only where that way is used up.
  struct End {
    uint32_t far;
    uint32_t edge;  // index into border
    uint8_t against;
    bool operator<(const End& o) const { return against != o.against ? against < o.against : far < o.far; }
  };
  std::vector<uint32_t> startOf(size_t(nv) + 1, 0);
  for (const HalfEdge& h : border) ++startOf[h.from + 1], ++startOf[h.to + 1];
  for (uint32_t v = 0; v < nv; ++v) startOf[v + 1] += startOf[v];
  std::vector<End> ends(startOf[nv]);
  {
    std::vector<uint32_t> at(startOf.begin(), startOf.end() - 1);
    for (uint32_t i = 0; i < border.size(); ++i) {
      ends[at[border[i].from]++] = {border[i].to, i, 0};
      ends[at[border[i].to]++] = {border[i].from, i, 1};
    }
  }
  for (uint32_t v = 0; v < nv; ++v) std::sort(ends.begin() + startOf[v], ends.begin() + startOf[v + 1]);
  std::vector<uint8_t> used(border.size(), 0);
  std::vector<uint32_t> nextEnd(startOf.begin(), startOf.end() - 1);  // per vertex
  auto take = [&](uint32_t v, End& end) {
    uint32_t& k = nextEnd[v];
    while (k < startOf[v + 1] && used[ends[k].edge]) ++k;
    if (k == startOf[v + 1]) return false;
    end = ends[k++];
    used[end.edge] = 1;
    return true;
  };

  std::vector<std::vector<uint32_t>> loops;
  std::vector<int64_t> pos(nv, -1);  // the vertex's place in the current walk
  std::vector<uint32_t> path;
  std::vector<uint8_t> against;  // against[i]: the step path[i] -> path[i + 1] goes against its face
  for (uint32_t v0 = 0; v0 < nv; ++v0) {
    End h;
    while (take(v0, h)) {
      path.assign(1, v0);
      against.clear();
      pos[v0] = 0;
      for (;;) {
        const uint32_t w = h.far;
        if (pos[w] >= 0) {
          // Back at a vertex of this walk: what lies between is one simple loop. It is kept
          // in the direction most of its faces walk it (on a tie, the walk's).
          const size_t p = size_t(pos[w]);
          size_t backwards = h.against;
          for (size_t i = p; i < against.size(); ++i) backwards += against[i];
          std::vector<uint32_t>& loop = loops.emplace_back(path.begin() + long(p), path.end());
          if (2 * backwards > loop.size()) std::reverse(loop.begin() + 1, loop.end());
          for (size_t i = p + 1; i < path.size(); ++i) pos[path[i]] = -1;
          path.resize(p + 1);
          against.resize(p);
        } else {
          pos[w] = int64_t(path.size());
          path.push_back(w);
          against.push_back(h.against);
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
    uint32_t& id = idOfRoot[sets.find(fc.a)];
    if (id == kNone) id = chunks++;
    chunkOf[f] = id;
  }
  return chunks;
}

}  // namespace tv
