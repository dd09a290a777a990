// Half-edge grouping and the topology the store shares, boundary loops, disjoint sets and
// vertex-connected chunks.
#include "mesh/topology.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "core/parallel.h"

namespace tv {

namespace {

inline uint32_t lower(uint32_t p, uint32_t q) { return p < q ? p : q; }
inline uint32_t higher(uint32_t p, uint32_t q) { return p < q ? q : p; }

// The higher end of a half-edge (its lower end is the vertex whose sides it is among).
inline uint32_t higher_end(const Face* faces, uint32_t corner) {
  const HalfEdge h{corner};
  return higher(h.from(faces), h.to(faces));
}

// Marks positions in a bit set that other workers mark too: the bits gather until a position
// in another word comes and then go in with one atomic or, as the words at either end of a
// worker's range may hold a neighbour's bits as well.
class EdgeStartBits {
 public:
  explicit EdgeStartBits(uint64_t* bits) : bits_(bits) {}
  void mark(uint32_t i) {
    if (i / 64 != word_) flush(), word_ = i / 64;
    pending_ |= uint64_t(1) << (i % 64);
  }
  void flush() {
    if (pending_) std::atomic_ref<uint64_t>(bits_[word_]).fetch_or(pending_, std::memory_order_relaxed);
    pending_ = 0;
  }

 private:
  uint64_t* bits_;
  uint32_t word_ = 0;
  uint64_t pending_ = 0;
};

// One vertex's sides, which arrive in face order, by their higher vertex and then by face;
// marks where each edge's sides begin and returns the number of edges. `keys` is the caller's
// room for the larger groups.
uint32_t sort_by_higher(const Face* faces, HalfEdge* h, uint32_t n, uint32_t at, EdgeStartBits& starts,
                        std::vector<uint64_t>& keys) {
  uint32_t edges = 0;
  if (n <= 16) {
    // Equal higher vertices stay in their order of arrival, which is face order.
    uint32_t key[16];
    for (uint32_t k = 0; k < n; ++k) {
      const HalfEdge x = h[k];
      const uint32_t kx = higher_end(faces, x.corner);
      uint32_t m = k;
      for (; m > 0 && key[m - 1] > kx; --m) key[m] = key[m - 1], h[m] = h[m - 1];
      key[m] = kx;
      h[m] = x;
    }
    for (uint32_t k = 0; k < n; ++k)
      if (k == 0 || key[k] != key[k - 1]) starts.mark(at + k), ++edges;
    return edges;
  }
  // A corner's number orders its face as the face's number does.
  keys.resize(n);
  for (uint32_t k = 0; k < n; ++k) keys[k] = uint64_t(higher_end(faces, h[k].corner)) << 32 | h[k].corner;
  std::sort(keys.begin(), keys.end());
  for (uint32_t k = 0; k < n; ++k) {
    h[k].corner = uint32_t(keys[k]);
    if (k == 0 || keys[k] >> 32 != keys[k - 1] >> 32) starts.mark(at + k), ++edges;
  }
  return edges;
}

// The finaliser of MurmurHash3: a bijection of 64-bit words that spreads every input bit.
inline uint64_t mix64(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace

EdgeTopology build_edge_topology(const Face* faces, uint32_t nf, uint32_t nv) {
  EdgeTopology t;
  if (!faces) nf = 0;
  // Each part counts its sides per lower vertex in a table of its own; parts are fewer where
  // those tables would outgrow the half-edges themselves.
  uint32_t parts = mesh_parts(nf);
  while (parts > 1 && uint64_t(parts) * (uint64_t(nv) + 1) > 3 * uint64_t(nf)) parts /= 2;
  const size_t stride = size_t(nv) + 1;
  std::unique_ptr<uint32_t[]> tables(new uint32_t[parts * stride]);
  parallel_for(parts, [&](uint32_t p) {
    uint32_t* count = tables.get() + p * stride;
    std::fill_n(count, stride, 0u);
    const Slice s = part_slice(parts, nf, p);
    for (uint32_t f = s.begin; f < s.end; ++f) {
      const Face& fc = faces[f];
      if (!has_edges(fc, nv)) continue;
      ++count[lower(fc.a, fc.b)];
      ++count[lower(fc.b, fc.c)];
      ++count[lower(fc.c, fc.a)];
    }
  });
  // Vertex by vertex, part by part: each table entry becomes where that part's sides of that
  // vertex begin, and start[v] where vertex v's begin. Ranges of vertices sum their counts on
  // the workers first.
  std::unique_ptr<uint32_t[]> start(new uint32_t[stride]);
  uint32_t rangeBase[kMeshParts + 1] = {};
  parallel_for(parts, [&](uint32_t r) {
    const Slice vs = part_slice(parts, nv, r);
    uint64_t sum = 0;
    for (uint32_t p = 0; p < parts; ++p)
      for (uint32_t v = vs.begin; v < vs.end; ++v) sum += tables[p * stride + v];
    rangeBase[r + 1] = uint32_t(sum);
  });
  for (uint32_t r = 0; r < parts; ++r) rangeBase[r + 1] += rangeBase[r];
  parallel_for(parts, [&](uint32_t r) {
    const Slice vs = part_slice(parts, nv, r);
    uint32_t at = rangeBase[r];
    for (uint32_t v = vs.begin; v < vs.end; ++v) {
      start[v] = at;
      for (uint32_t p = 0; p < parts; ++p) {
        const uint32_t c = tables[p * stride + v];
        tables[p * stride + v] = at;
        at += c;
      }
    }
  });
  const uint32_t total = rangeBase[parts];
  start[nv] = total;
  t.halfCount = total;
  t.half.reset(new HalfEdge[total]);
  HalfEdge* half = t.half.get();
  parallel_for(parts, [&](uint32_t p) {
    uint32_t* at = tables.get() + p * stride;
    const Slice s = part_slice(parts, nf, p);
    for (uint32_t f = s.begin; f < s.end; ++f) {
      const Face& fc = faces[f];
      if (!has_edges(fc, nv)) continue;
      half[at[lower(fc.a, fc.b)]++] = {3 * f};
      half[at[lower(fc.b, fc.c)]++] = {3 * f + 1};
      half[at[lower(fc.c, fc.a)]++] = {3 * f + 2};
    }
  });
  tables.reset();
  // Each vertex's sides in order, then the edges they make: ranges of vertices sort theirs,
  // mark where each edge begins and count them, and then write where each begins.
  std::unique_ptr<uint64_t[]> edgeStarts(new uint64_t[size_t(total) / 64 + 1]());
  uint32_t edgeBase[kMeshParts + 1] = {};
  parallel_for(parts, [&](uint32_t r) {
    const Slice vs = part_slice(parts, nv, r);
    EdgeStartBits starts(edgeStarts.get());
    std::vector<uint64_t> keys;
    uint32_t edges = 0;
    for (uint32_t v = vs.begin; v < vs.end; ++v)
      edges += sort_by_higher(faces, half + start[v], start[v + 1] - start[v], start[v], starts, keys);
    starts.flush();
    edgeBase[r + 1] = edges;
  });
  for (uint32_t r = 0; r < parts; ++r) edgeBase[r + 1] += edgeBase[r];
  t.edgeCount = edgeBase[parts];
  t.first.reset(new uint32_t[size_t(t.edgeCount) + 1]);
  uint32_t* first = t.first.get();
  parallel_for(parts, [&](uint32_t r) {
    const Slice vs = part_slice(parts, nv, r);
    uint32_t e = edgeBase[r];
    for (uint32_t i = start[vs.begin]; i < start[vs.end]; ++i)
      if (edgeStarts[i / 64] >> (i % 64) & 1) first[e++] = i;
  });
  first[t.edgeCount] = total;
  return t;
}

uint64_t faces_fingerprint(const Face* faces, uint32_t nf) {
  // A sum of one well-mixed word per face and place: parts add up to the same total in any
  // split, and a changed corner or order changes its face's word at random.
  const uint32_t parts = mesh_parts(nf);
  uint64_t sums[kMeshParts] = {};
  parallel_for(parts, [&](uint32_t p) {
    const Slice s = part_slice(parts, nf, p);
    uint64_t sum = 0;
    for (uint32_t f = s.begin; f < s.end; ++f) {
      const Face& fc = faces[f];
      const uint64_t ab = mix64((uint64_t(fc.a) << 32 | fc.b) ^ (uint64_t(f) * 0x9E3779B97F4A7C15ull));
      sum += mix64(ab ^ (uint64_t(fc.c) * 0xC2B2AE3D27D4EB4Full));
    }
    sums[p] = sum;
  });
  uint64_t total = 0;
  for (uint32_t p = 0; p < parts; ++p) total += sums[p];
  return total;
}

std::shared_ptr<const EdgeTopology> shared_edge_topology(const MeshStore& s) {
  const uint32_t nf = s.faces && s.vertices ? s.faceCount : 0, nv = s.vertexCount;
  const uint64_t print = faces_fingerprint(s.faces, nf);
  const TopologyCache* kept = s.topologyCache.get();
  if (kept && kept->faceCount == nf && kept->vertexCount == nv && kept->fingerprint == print) return kept->topology;
  auto cache = std::make_shared<TopologyCache>();
  cache->faceCount = nf;
  cache->vertexCount = nv;
  cache->fingerprint = print;
  cache->topology = std::make_shared<const EdgeTopology>(build_edge_topology(s.faces, nf, nv));
  s.topologyCache = cache;
  return cache->topology;
}

std::vector<std::vector<uint32_t>> boundary_loops(const EdgeTopology& topo, const Face* faces, uint32_t nv) {
  // The boundary edges, each as the way its one face walks it.
  struct Side {
    uint32_t from, to;
  };
  std::vector<Side> border;
  for (uint32_t e = 0; e < topo.edge_count(); ++e)
    if (topo.uses(e) == 1) {
      const HalfEdge h = topo.half[topo.first[e]];
      border.push_back({h.from(faces), h.to(faces)});
    }
  if (border.empty()) return {};  // closed: none of the per-vertex tables below is needed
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
  for (const Side& h : border) ++startOf[h.from + 1], ++startOf[h.to + 1];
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
  constexpr uint32_t kOff = 0xFFFFFFFFu;
  std::vector<uint32_t> pos(nv, kOff);  // the vertex's place in the current walk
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
        if (pos[w] != kOff) {
          // Back at a vertex of this walk: what lies between is one simple loop. It is kept
          // in the direction most of its faces walk it (on a tie, the walk's).
          const size_t p = size_t(pos[w]);
          size_t backwards = h.against;
          for (size_t i = p; i < against.size(); ++i) backwards += against[i];
          std::vector<uint32_t>& loop = loops.emplace_back(path.begin() + long(p), path.end());
          if (2 * backwards > loop.size()) std::reverse(loop.begin() + 1, loop.end());
          for (size_t i = p + 1; i < path.size(); ++i) pos[path[i]] = kOff;
          path.resize(p + 1);
          against.resize(p);
        } else {
          pos[w] = uint32_t(path.size());
          path.push_back(w);
          against.push_back(h.against);
        }
        if (!take(path.back(), h)) break;
      }
      // A walk that could not close is an open boundary piece, not a hole.
      for (uint32_t u : path) pos[u] = kOff;
    }
  }
  return loops;
}

DisjointSets::DisjointSets(uint32_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }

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

uint32_t DisjointSets::find_shared(uint32_t x) {
  for (;;) {
    std::atomic_ref<uint32_t> link(parent[x]);
    const uint32_t p = link.load(std::memory_order_relaxed);
    if (p == x) return x;
    const uint32_t grand = std::atomic_ref<uint32_t>(parent[p]).load(std::memory_order_relaxed);
    // Links only ever point further up, so another thread's newer link is merely left longer.
    if (grand != p) link.store(grand, std::memory_order_relaxed);
    x = grand;
  }
}

void DisjointSets::unite_shared(uint32_t a, uint32_t b) {
  for (;;) {
    a = find_shared(a);
    b = find_shared(b);
    if (a == b) return;
    if (b < a) std::swap(a, b);
    // Only a root is linked, and only while it still is one; else look again from where it went.
    uint32_t expected = b;
    if (std::atomic_ref<uint32_t>(parent[b]).compare_exchange_strong(expected, a, std::memory_order_relaxed)) return;
  }
}

uint32_t face_chunks(const Face* faces, uint32_t nf, uint32_t nv, std::vector<uint32_t>& chunkOf) {
  DisjointSets sets(nv);
  const uint32_t parts = mesh_parts(nf);
  parallel_for(parts, [&](uint32_t p) {
    const Slice s = part_slice(parts, nf, p);
    for (uint32_t f = s.begin; f < s.end; ++f) {
      const Face& fc = faces[f];
      if (fc.a >= nv || fc.b >= nv || fc.c >= nv) continue;
      if (parts == 1) {
        sets.unite(fc.a, fc.b);
        sets.unite(fc.a, fc.c);
      } else {
        sets.unite_shared(fc.a, fc.b);
        sets.unite_shared(fc.a, fc.c);
      }
    }
  });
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
