// Joining a part to the solid it was pushed into: once the crossing of the two surfaces is cut
// out, the part's rim outside the solid and the rim of the hole it entered by face each other
// and run opposite ways; a strip between them makes the two one surface. What is left of the
// part inside the solid closes into a shell of its own, wound like a solid inside a solid,
// and goes.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "mesh/mesh_check.h"
#include "mesh/solid_check.h"
#include "mesh/solid_stages.h"

namespace tv {
namespace {

// Shells through shared edges; faces of one shell get one number.
SeamVector<uint32_t> shells_of(const SolidMesh& m, uint32_t& count) {
  struct Keyed {
    uint64_t key;
    uint32_t face;
  };
  SeamVector<Keyed> he;
  he.reserve(m.faces.size() * 3);
  for (uint32_t f = 0; f < m.faces.size(); ++f)
    for (int c = 0; c < 3; ++c) he.push_back({undirected_key(m.faces[f][c], m.faces[f][(c + 1) % 3]), f});
  std::sort(he.begin(), he.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  UnionFind uf(m.faces.size());
  for (size_t i = 1; i < he.size(); ++i)
    if (he[i].key == he[i - 1].key) uf.unite(he[i].face, he[i - 1].face);
  SeamVector<uint32_t> shell(m.faces.size(), UINT32_MAX);
  count = 0;
  for (uint32_t f = 0; f < m.faces.size(); ++f) {
    const uint32_t r = uf.find(f);
    if (shell[r] == UINT32_MAX) shell[r] = count++;
    shell[f] = shell[r];
  }
  return shell;
}

double distance(D3 a, D3 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

}  // namespace

LoopShape loop_shape(const SolidMesh& m, const std::vector<uint32_t>& loop) {
  D3 c{0, 0, 0}, a{0, 0, 0};
  for (uint32_t v : loop) c = {c.x + m.vertices[v].x, c.y + m.vertices[v].y, c.z + m.vertices[v].z};
  const double k = 1.0 / double(loop.size());
  c = {c.x * k, c.y * k, c.z * k};
  double radius = 0;
  for (size_t i = 0; i < loop.size(); ++i) {
    const Vec3 &p = m.vertices[loop[i]], &q = m.vertices[loop[(i + 1) % loop.size()]];
    const D3 u{p.x - c.x, p.y - c.y, p.z - c.z}, w{q.x - c.x, q.y - c.y, q.z - c.z};
    a = {a.x + u.y * w.z - u.z * w.y, a.y + u.z * w.x - u.x * w.z, a.z + u.x * w.y - u.y * w.x};
    radius += std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z) * k;
  }
  return {c, a, radius};
}

SeamVector<Face> strip_between(const SolidMesh& m, const std::vector<uint32_t>& A, const std::vector<uint32_t>& loopB) {
  // B walked backwards runs along A; start it at the vertex nearest A's first.
  std::vector<uint32_t> B(loopB.rbegin(), loopB.rend());
  auto at = [&m](uint32_t v) { return D3{m.vertices[v].x, m.vertices[v].y, m.vertices[v].z}; };
  size_t start = 0;
  double best = HUGE_VAL;
  for (size_t j = 0; j < B.size(); ++j) {
    const double d = distance(at(A[0]), at(B[j]));
    if (d < best) best = d, start = j;
  }
  std::rotate(B.begin(), B.begin() + long(start), B.end());
  SeamVector<Face> strip;
  const size_t n = A.size(), k = B.size();
  size_t i = 0, j = 0;
  while (i < n || j < k) {
    const uint32_t a0 = A[i % n], a1 = A[(i + 1) % n], b0 = B[j % k], b1 = B[(j + 1) % k];
    const bool advanceA = j == k || (i < n && distance(at(a1), at(b0)) <= distance(at(a0), at(b1)));
    if (advanceA) {
      strip.push_back({a1, a0, b0});
      ++i;
    } else {
      strip.push_back({b0, b1, a0});
      ++j;
    }
  }
  return strip;
}

uint32_t bridge_facing_loops(SolidMesh& m) {
  const std::vector<std::vector<uint32_t>> loops = boundary_loops_of(m);
  if (loops.size() < 2) return 0;
  uint32_t shellCount = 0;
  const SeamVector<uint32_t> shell = shells_of(m, shellCount);
  SeamVector<uint32_t> shellOfVertex(m.vertices.size(), UINT32_MAX);
  for (uint32_t f = 0; f < m.faces.size(); ++f)
    for (int c = 0; c < 3; ++c) shellOfVertex[m.faces[f][c]] = shell[f];
  struct Rim {
    LoopShape shape;
    uint32_t shell;
  };
  SeamVector<Rim> rims(loops.size());
  for (size_t l = 0; l < loops.size(); ++l) rims[l] = {loop_shape(m, loops[l]), shellOfVertex[loops[l][0]]};
  // Candidate pairs, nearest first; each loop takes part in one strip at most.
  struct Candidate {
    double gap;
    uint32_t a, b;
  };
  SeamVector<Candidate> candidates;
  for (uint32_t a = 0; a < loops.size(); ++a)
    for (uint32_t b = a + 1; b < loops.size(); ++b) {
      if (rims[a].shell == rims[b].shell || loops[a].size() < 3 || loops[b].size() < 3) continue;
      const LoopShape &ra = rims[a].shape, &rb = rims[b].shape;
      const double la = std::sqrt(ra.area.x * ra.area.x + ra.area.y * ra.area.y + ra.area.z * ra.area.z);
      const double lb = std::sqrt(rb.area.x * rb.area.x + rb.area.y * rb.area.y + rb.area.z * rb.area.z);
      if (la == 0 || lb == 0) continue;
      // Facing: the rims' area vectors nearly opposite, their centres close for their size.
      const double cosine = (ra.area.x * rb.area.x + ra.area.y * rb.area.y + ra.area.z * rb.area.z) / (la * lb);
      const double gap = distance(ra.centre, rb.centre);
      const double size = std::max(ra.radius, rb.radius);
      if (cosine > -0.7 || gap > size || std::min(ra.radius, rb.radius) < 0.5 * size) continue;
      candidates.push_back({gap / size, a, b});
    }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    return x.gap != y.gap ? x.gap < y.gap : std::tie(x.a, x.b) < std::tie(y.a, y.b);
  });
  SeamVector<uint8_t> taken(loops.size());
  uint32_t strips = 0;
  for (const Candidate& cand : candidates) {
    if (taken[cand.a] || taken[cand.b]) continue;
    taken[cand.a] = taken[cand.b] = 1;
    const SeamVector<Face> strip = strip_between(m, loops[cand.a], loops[cand.b]);
    m.faces.insert(m.faces.end(), strip.begin(), strip.end());
    ++strips;
  }
  return strips;
}

uint32_t remove_enclosed_shells(SolidMesh& m) {
  uint32_t count = 0;
  const SeamVector<uint32_t> shell = shells_of(m, count);
  if (count < 2 || !nesting_checked(count, uint32_t(m.faces.size()))) return 0;
  SeamVector<double> volume(count);
  SeamVector<uint32_t> sample(count, UINT32_MAX);
  for (uint32_t f = 0; f < m.faces.size(); ++f) {
    const Face& g = m.faces[f];
    volume[shell[f]] += signed_volume6(m.vertices[g.a], m.vertices[g.b], m.vertices[g.c]);
    if (sample[shell[f]] == UINT32_MAX) sample[shell[f]] = f;
  }
  SeamVector<uint8_t> drop(count);
  bool any = false;
  for (uint32_t s = 0; s < count; ++s) {
    if (volume[s] <= 0) continue;
    // The winding of the other shells about the centre of one of this shell's faces.
    const Face& g = m.faces[sample[s]];
    const Vec3 p{(m.vertices[g.a].x + m.vertices[g.b].x + m.vertices[g.c].x) / 3,
                 (m.vertices[g.a].y + m.vertices[g.b].y + m.vertices[g.c].y) / 3,
                 (m.vertices[g.a].z + m.vertices[g.b].z + m.vertices[g.c].z) / 3};
    double total = 0;
    for (uint32_t f = 0; f < m.faces.size(); ++f) {
      if (shell[f] == s) continue;
      const Face& h = m.faces[f];
      total += solid_angle(p, m.vertices[h.a], m.vertices[h.b], m.vertices[h.c]);
    }
    if (std::lround(total / (4.0 * M_PI)) >= 1) drop[s] = 1, any = true;
  }
  if (!any) return 0;
  size_t out = 0;
  for (size_t f = 0; f < m.faces.size(); ++f)
    if (!drop[shell[f]]) m.faces[out++] = m.faces[f];
  const uint32_t removed = uint32_t(m.faces.size() - out);
  m.faces.resize(out);
  return removed;
}

}  // namespace tv
