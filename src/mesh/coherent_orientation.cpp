// Coherent orientation by a breadth-first walk over the faces' shared edges.
#include "mesh/coherent_orientation.h"

#include <utility>
#include <vector>

#include "mesh/mesh_check.h"
#include "mesh/topology.h"

namespace tv {

namespace {

// The walk over a topology of exactly these faces.
Orienting orient_with(const EdgeTopology& topo, Face* faces, uint32_t nf, const Vec3* vertices, uint32_t nv) {
  Orienting r;
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  // For each face corner, the corner of the other face across the edge its side walks, where
  // exactly two faces share that edge.
  std::vector<uint32_t> across(size_t(nf) * 3, kNone);
  for (uint32_t e = 0; e < topo.edge_count(); ++e) {
    if (topo.uses(e) != 2) continue;
    const uint32_t a = topo.half[topo.first[e]].corner, b = topo.half[topo.first[e] + 1].corner;
    across[a] = b;
    across[b] = a;
  }

  std::vector<uint8_t> flip(nf, 0);
  std::vector<uint32_t> piece(nf, kNone);
  std::vector<uint32_t> queue;
  queue.reserve(nf);
  std::vector<uint32_t> pieceStart;  // queue positions where each piece begins
  for (uint32_t seed = 0; seed < nf; ++seed) {
    if (piece[seed] != kNone || !has_edges(faces[seed], nv)) continue;
    const uint32_t id = uint32_t(pieceStart.size());
    pieceStart.push_back(uint32_t(queue.size()));
    piece[seed] = id;
    queue.push_back(seed);
    for (size_t q = pieceStart.back(); q < queue.size(); ++q) {
      const uint32_t f = queue[q];
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t other = across[3 * f + k];
        if (other == kNone) continue;
        const uint32_t g = other / 3;
        // Both sides leave the same vertex: g must end up turned unlike f, and the other way
        // round.
        const bool same = HalfEdge{other}.from(faces) == faces[f][int(k)];
        const uint8_t want = uint8_t(flip[f] ^ (same ? 1 : 0));
        if (piece[g] == kNone) {
          piece[g] = id;
          flip[g] = want;
          queue.push_back(g);
        }
      }
    }
  }
  pieceStart.push_back(uint32_t(queue.size()));

  // Closed pieces: no edge of theirs is used once or more than twice.
  const uint32_t pieces = uint32_t(pieceStart.size()) - 1;
  std::vector<uint8_t> open(pieces, 0);
  for (uint32_t e = 0; e < topo.edge_count(); ++e) {
    if (topo.uses(e) == 2) {
      const HalfEdge a = topo.half[topo.first[e]], b = topo.half[topo.first[e] + 1];
      const bool sameAfter = (a.from(faces) == b.from(faces)) != (flip[a.face()] != flip[b.face()]);
      r.conflictsLeft += sameAfter;
      continue;
    }
    for (uint32_t i = topo.first[e]; i < topo.first[e + 1]; ++i) open[piece[topo.half[i].face()]] = 1;
  }
  for (uint32_t p = 0; p < pieces; ++p) {
    if (open[p]) continue;
    double volume6 = 0;
    for (uint32_t q = pieceStart[p]; q < pieceStart[p + 1]; ++q) {
      const Face& f = faces[queue[q]];
      const double v = signed_volume6(vertices[f.a], vertices[f.b], vertices[f.c]);
      volume6 += flip[queue[q]] ? -v : v;
    }
    if (volume6 < 0) {
      ++r.piecesTurned;
      for (uint32_t q = pieceStart[p]; q < pieceStart[p + 1]; ++q) flip[queue[q]] ^= 1;
    }
  }
  for (uint32_t f = 0; f < nf; ++f)
    if (flip[f]) {
      std::swap(faces[f].b, faces[f].c);
      ++r.facesTurned;
    }
  return r;
}

}  // namespace

Orienting orient_coherently(Face* faces, uint32_t nf, const Vec3* vertices, uint32_t nv) {
  if (!faces || !vertices) return {};
  return orient_with(build_edge_topology(faces, nf, nv), faces, nf, vertices, nv);
}

Orienting orient_coherently(MeshStore& s) {
  if (!s.faces || !s.vertices) return {};
  const std::shared_ptr<const EdgeTopology> topo = shared_edge_topology(s);
  return orient_with(*topo, s.faces, s.faceCount, s.vertices, s.vertexCount);
}

}  // namespace tv
