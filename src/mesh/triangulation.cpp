// Triangulation through a per-vertex table of edges: each side of a face finds its edge among
// the few edges of its first corner instead of in the whole edge list.
#include "mesh/triangulation.h"

#include "core/memory.h"

namespace tv {

TriangulatedMesh triangulate(const MeshStore& m, const TriangulationView& view, TriangulationForm form) {
  Reporter& reporter = *m.reporter;
  const bool inner = form == TriangulationForm::InnerVertex;
  if (!m.vertices || !m.faces || (inner && (!m.insideVertices || !m.collidedEdges))) return {};
  const uint32_t nv = m.vertexCount, nf = m.faceCount, ne = m.edges ? m.edgeCount : 0;
  ScratchScope scratch;
  // Two records per edge, (other end, edge), grouped by vertex: vertex v's records are
  // records[first[v] .. first[v + 1]). The order within a group does not matter, since a side
  // matches one edge only.
  uint32_t* records = scratch.array<uint32_t>(size_t(ne) * 4, 60);
  uint32_t* first = scratch.array<uint32_t>(size_t(nv) + 2 > size_t(ne) * 4 ? size_t(nv) + 2 : size_t(ne) * 4, 60);
  if (!records || !first) {
    report_memory_fail(reporter);
    return {};
  }
  // Counts go to first[v + 2] so that filling through first[v + 1] leaves it at v's end,
  // which is v + 1's start.
  for (uint32_t e = 0; e < ne; ++e) {
    const Edge g = m.edges[e];
    if (g.lo >= nv || g.hi >= nv) continue;
    ++first[g.lo + 2], ++first[g.hi + 2];
  }
  for (uint32_t v = 0; v < nv; ++v) first[v + 2] += first[v + 1];
  for (uint32_t e = 0; e < ne; ++e) {
    const Edge g = m.edges[e];
    if (g.lo >= nv || g.hi >= nv) continue;
    uint32_t* r = records + 2 * size_t(first[g.lo + 1]++);
    r[0] = g.hi, r[1] = e;
    r = records + 2 * size_t(first[g.hi + 1]++);
    r[0] = g.lo, r[1] = e;
  }

  TriangulatedMesh t;
  t.vertexCount = nv + ne;
  t.vertexCapacity = capacity_for(t.vertexCount) + 10;
  t.vertices = scratch.array<Vec3>(t.vertexCapacity, 40);
  t.faceCapacity = capacity_for(4 * nf + 5);
  t.faces = scratch.array<Face>(t.faceCapacity, 65536);
  if (!t.vertices || !t.faces) {
    report_memory_fail(reporter);
    return {};
  }
  for (uint32_t i = 0; i < nv; ++i) {
    const Vec3 p = mat3_apply(view.viewMatrix, m.vertices[i]);
    t.vertices[i] = {p.x + view.halfWidth, p.y + view.halfHeight, p.z};
  }
  for (uint32_t e = 0; e < ne; ++e) {
    const Edge g = m.edges[e];
    if (g.lo >= nv || g.hi >= nv) continue;  // no face can name it; its midpoint stays at 0
    const Vec3 &a = t.vertices[g.lo], &b = t.vertices[g.hi];
    t.vertices[nv + e] = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
  }
  for (uint32_t f = 0; f < nf; ++f) t.faces[f] = m.faces[f];

  // The edge of side (x, y), or UINT32_MAX when x has none to y (edges not current).
  auto side_edge = [&](uint32_t x, uint32_t y) {
    for (uint32_t i = first[x]; i < first[x + 1]; ++i)
      if (records[2 * size_t(i)] == y) return records[2 * size_t(i) + 1];
    return UINT32_MAX;
  };
  auto in_area = [&](uint32_t v) {
    const Vec3& p = t.vertices[v];
    return view.targetMin[0] <= p.x && p.x < view.targetMax[0] && view.targetMin[1] <= p.y && p.y < view.targetMax[1];
  };
  uint32_t count = nf;
  for (uint32_t f = 0; f < nf; ++f) {
    const Face g = m.faces[f];
    if (g.a >= nv || g.b >= nv || g.c >= nv) continue;
    if (view.targetOnly && !(in_area(g.a) && in_area(g.b) && in_area(g.c))) continue;
    if (inner && bit_test(m.insideVertices, g.a) && bit_test(m.insideVertices, g.b) && bit_test(m.insideVertices, g.c))
      continue;
    if (view.facingOnly && !(m.viewFaceNormals && m.viewFaceNormals[f].z < 0.f)) continue;
    const uint32_t ab = side_edge(g.a, g.b), bc = side_edge(g.b, g.c), ca = side_edge(g.c, g.a);
    if (ab == UINT32_MAX || bc == UINT32_MAX || ca == UINT32_MAX) continue;
    if (inner && !bit_test(m.collidedEdges, ab) && !bit_test(m.collidedEdges, bc) && !bit_test(m.collidedEdges, ca))
      continue;
    const uint32_t mab = nv + ab, mbc = nv + bc, mca = nv + ca;
    t.faces[f] = {g.a, mab, mca};
    t.faces[count++] = {mab, mbc, mca};
    t.faces[count++] = {mab, g.b, mbc};
    t.faces[count++] = {mca, mbc, g.c};
  }
  t.faceCount = count;

  const Mat3 back = mat3_inverse(view.viewMatrix);
  for (uint32_t i = 0; i < t.vertexCount; ++i) {
    const Vec3& p = t.vertices[i];
    t.vertices[i] = mat3_apply(back, {p.x - view.halfWidth, p.y - view.halfHeight, p.z});
  }
  scratch.keep(t.vertices);
  scratch.keep(t.faces);
  return t;
}

}  // namespace tv
