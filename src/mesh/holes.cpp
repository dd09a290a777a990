// Hole filling: the least-area triangulation of each boundary loop by dynamic programming over
// its sub-polygons, or a fan around the centre for very long loops.
#include "mesh/holes.h"

#include <algorithm>

#include "core/memory.h"
#include "mesh/mesh_check.h"
#include "mesh/topology.h"

namespace tv {
namespace {

uint64_t edge_key(uint32_t a, uint32_t b) {
  return (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
}

// A triangulation's cost: first the number of diagonals that are already mesh edges, then the
// area. Compared as a pair, so an existing edge is only reused when nothing else closes the loop.
struct Cost {
  uint32_t reused = 0;
  double area = 0;
  bool operator<(const Cost& o) const { return reused != o.reused ? reused < o.reused : area < o.area; }
  Cost operator+(const Cost& o) const { return {reused + o.reused, area + o.area}; }
};

void least_area(const std::vector<uint32_t>& L, const Vec3* v, const std::vector<uint64_t>& edgeKeys,
                std::vector<Face>& out) {
  const size_t n = L.size();
  auto existing = [&](size_t i, size_t k) {
    // Loop edges (neighbours, and the closing pair 0 .. n-1) are the hole's own boundary.
    if (k == i + 1 || (i == 0 && k == n - 1)) return false;
    return std::binary_search(edgeKeys.begin(), edgeKeys.end(), edge_key(L[i], L[k]));
  };
  std::vector<Cost> cost(n * n);
  std::vector<uint32_t> split(n * n, 0);
  for (size_t len = 2; len < n; ++len) {
    for (size_t i = 0; i + len < n; ++i) {
      const size_t k = i + len;
      Cost best{0xFFFFFFFFu, 0};
      uint32_t bestM = uint32_t(i + 1);
      const Cost diagonal{existing(i, k) ? 1u : 0u, 0};
      for (size_t m = i + 1; m < k; ++m) {
        const Cost c = cost[i * n + m] + cost[m * n + k] + diagonal +
                       Cost{0, doubled_area(v[L[i]], v[L[m]], v[L[k]])};
        if (c < best) {
          best = c;
          bestM = uint32_t(m);
        }
      }
      cost[i * n + k] = best;
      split[i * n + k] = bestM;
    }
  }
  // Walk the chosen splits; each triangle (i, m, k) is written against the loop's direction.
  std::vector<std::pair<uint32_t, uint32_t>> stack{{0u, uint32_t(n - 1)}};
  while (!stack.empty()) {
    const auto [i, k] = stack.back();
    stack.pop_back();
    if (k < i + 2) continue;
    const uint32_t m = split[size_t(i) * n + k];
    out.push_back({L[i], L[k], L[m]});
    stack.push_back({i, m});
    stack.push_back({m, k});
  }
}

}  // namespace

std::vector<Face> close_loop(const std::vector<uint32_t>& loop, const Vec3* vertices, uint32_t centreIndex,
                             uint32_t leastAreaLimit, const std::vector<uint64_t>& edgeKeys) {
  std::vector<Face> out;
  const size_t n = loop.size();
  if (n < 3) return out;
  if (n <= leastAreaLimit) {
    least_area(loop, vertices, edgeKeys, out);
    return out;
  }
  for (size_t i = 0; i < n; ++i) out.push_back({loop[(i + 1) % n], loop[i], centreIndex});
  return out;
}

HoleFilling fill_holes(MeshStore& s, uint32_t leastAreaLimit) {
  HoleFilling r;
  if (!s.vertices || !s.faces) return r;
  const uint32_t nv = s.vertexCount, nf = s.faceCount;
  const std::shared_ptr<const EdgeTopology> shared = shared_edge_topology(s);
  const EdgeTopology& topo = *shared;
  const std::vector<std::vector<uint32_t>> loops = boundary_loops(topo, s.faces, nv);
  if (loops.empty()) return r;
  std::vector<uint64_t> edgeKeys;
  edgeKeys.reserve(topo.edge_count());
  for (uint32_t e = 0; e < topo.edge_count(); ++e) {
    const HalfEdge h = topo.half[topo.first[e]];
    edgeKeys.push_back(edge_key(h.from(s.faces), h.to(s.faces)));
  }  // already in key order

  std::vector<Face> added;
  std::vector<Vec3> centres;
  for (const std::vector<uint32_t>& loop : loops) {
    if (loop.size() < 3) continue;
    if (loop.size() > leastAreaLimit) {
      double c[3] = {0, 0, 0};
      for (uint32_t v : loop) {
        c[0] += s.vertices[v].x;
        c[1] += s.vertices[v].y;
        c[2] += s.vertices[v].z;
      }
      const double k = 1.0 / double(loop.size());
      centres.push_back({float(c[0] * k), float(c[1] * k), float(c[2] * k)});
    }
    const std::vector<Face> faces =
        close_loop(loop, s.vertices, nv + uint32_t(centres.size()) - 1, leastAreaLimit, edgeKeys);
    added.insert(added.end(), faces.begin(), faces.end());
    ++r.holes;
  }

  const uint32_t newV = nv + uint32_t(centres.size()), newF = nf + uint32_t(added.size());
  const uint32_t vCap = capacity_for(newV), fCap = capacity_for(newF);
  ScratchScope scratch;
  Vec3* vertices = scratch.array<Vec3>(vCap, kVerticesSlack);
  Face* faces = vertices ? scratch.array<Face>(fCap, kFacesSlack) : nullptr;
  if (!faces) {
    report_memory_fail(*s.reporter);
    r = {};
    r.memoryFailed = true;
    return r;
  }
  std::copy_n(s.vertices, nv, vertices);
  std::copy(centres.begin(), centres.end(), vertices + nv);
  std::copy_n(s.faces, nf, faces);
  std::copy(added.begin(), added.end(), faces + nf);
  install_base_arrays(s, scratch.keep(vertices), vCap, newV, scratch.keep(faces), fCap, newF);
  r.facesAdded = uint32_t(added.size());
  r.verticesAdded = uint32_t(centres.size());
  return r;
}

}  // namespace tv
